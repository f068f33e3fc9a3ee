#pragma once
// How the Hue module talks to a bridge (REST API version 1, plain HTTP on the local network):
// the address checked, the path built with every segment percent-encoded, one request, and the
// answer judged. The bridge user name is a secret: it goes into the path and nowhere else, so no
// text made here (errors, log lines) carries the URL.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "core/json.h"
#include "core/result.h"

namespace hue {

// Accepts an IP address ("[...]" for IPv6) or a host name, with an optional ":port"; refuses
// anything that would reach past the host part of a URL.
core::Result<> checkBridgeAddress(std::string_view address);

// A bridge to talk to: its address and the user name it issued.
struct Bridge {
  std::string address;
  std::string username;
};

// Copied from the shared Hue state under its lock (the page's commands).
core::Result<Bridge> bridgeFromState(state::AppState& state);
// Read from "hue_config.json" off the main thread (the helpers); "No saved Hue credentials found".
QCoro::Task<core::Result<Bridge>> bridgeFromFile();

struct Reply {
  int status = 0;
  std::string statusText;  // "404 Not Found"
  std::string body;
};

// One request to a URL; the error is a short text about the transport, never the URL.
// No time-out waits as long as the connection lasts.
QCoro::Task<core::Result<Reply>> fetch(QByteArray verb, std::string url, std::optional<std::string> jsonBody,
                                       std::optional<std::chrono::milliseconds> timeout);

// "http://{address}/api" followed by each segment, percent-encoded; a segment "." or ".." is refused.
core::Result<std::string> bridgeUrl(std::string_view address, const std::vector<std::string>& segments);

// A request under /api/{user name}/...
QCoro::Task<core::Result<Reply>> send(Bridge bridge, QByteArray verb, std::vector<std::string> segments,
                                      std::optional<std::string> jsonBody = std::nullopt,
                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Why an answer refuses the operation: a status outside 200 to 299 ("{status} - {body}"), or a
// body that holds only error items (the first one's description). Nothing when it is accepted.
// The user name, should the answer quote it, is masked.
std::optional<std::string> refusal(const Reply& reply, const std::string& username);
// The text with every occurrence of the secret replaced by "***".
std::string withoutSecret(std::string text, const std::string& secret);

// A GET whose answer must be accepted (see `refusal`): no answer or a refusal fails with
// `failure`, a body that is no JSON (or, with `objectOnly`, no object) with `parseFailure`.
// A parsed answer. (A task of a bare Json result does not compile: Json's converting constructors
// meet the task's own comparisons.)
struct Resource {
  core::json::Json json;
};

QCoro::Task<core::Result<Resource>> readResource(Bridge bridge, std::vector<std::string> segments, std::string failure,
                                                 std::string parseFailure, bool objectOnly,
                                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// A change (PUT with a JSON body) whose answer must be accepted; failures are `failure` with the
// reason in its "{}".
QCoro::Task<core::Result<>> change(Bridge bridge, std::vector<std::string> segments, core::json::Json body,
                                   std::string failure,
                                   std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace hue
