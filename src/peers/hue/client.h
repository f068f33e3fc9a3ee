#pragma once
// How the Hue module talks to a bridge (REST API version 1, plain HTTP on the local network):
// the address checked, the path built with every segment percent-encoded, one request through
// the one HTTP client, and the answer judged. The bridge user name is a secret: it goes into the
// path and nowhere else, so no text made here (errors, log lines) carries the URL.
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/hue/state.h"
#include "core/http.h"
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
core::Result<Bridge> bridgeFromState(SharedState& state);
// Read from "hue_config.json" off the main thread (the helpers); "No saved Hue credentials found".
QCoro::Task<core::Result<Bridge>> bridgeFromFile();

// "http://{address}/api" followed by each segment, percent-encoded; a segment "." or ".." is refused.
core::Result<std::string> bridgeUrl(std::string_view address, const std::vector<std::string>& segments);

// How long a request to the bridge waits for its answer. A bridge on the local network answers a
// change within a fraction of a second, so the page's commands wait what the automation helpers
// wait for the same light and group requests: long enough for a busy bridge, short enough that
// the streamer, still looking at the screen, learns of a silent one. A scene recall, which sets
// every light of a group, waits as long as a redemption's recall of the same scene.
inline constexpr std::chrono::milliseconds kCommandTimeout{5000};
inline constexpr std::chrono::milliseconds kSceneRecallTimeout{10000};

// One request; the error of a request that got no answer, from its cause alone.
QCoro::Task<core::Result<core::http::Reply>> request(std::string method, std::string url,
                                                     std::optional<std::string> jsonBody,
                                                     std::chrono::milliseconds timeout = kCommandTimeout);
// A request under /api/{user name}/...
QCoro::Task<core::Result<core::http::Reply>> send(Bridge bridge, std::string method, std::vector<std::string> segments,
                                                  std::optional<std::string> jsonBody = std::nullopt,
                                                  std::chrono::milliseconds timeout = kCommandTimeout);

// Why an answer refuses the operation: a status outside 200 to 299 ("{status} - {body}"), or a
// body that holds any error item (the first one's description), since the bridge applies the rest
// of a change it partly refuses. Nothing when it is accepted.
// The user name, should the answer quote it, is masked.
std::optional<core::Error> refusal(const core::http::Reply& reply, const std::string& username);
// The text with every occurrence of the secret replaced by "***".
std::string withoutSecret(std::string text, const std::string& secret);
// The error with its text put into the operation's failure text ("Failed to ...: {}").
core::Error framed(core::Error error, std::string_view failure);

// A parsed answer. (A task of a bare Json result does not compile: Json's converting constructors
// meet the task's own comparisons.)
struct Resource {
  core::json::Json json;
};

// A GET whose answer must be accepted (see `refusal`): no answer or a refusal fails with
// `failure`, a body that is no JSON (or, with `objectOnly`, no object) with `parseFailure`.
QCoro::Task<core::Result<Resource>> readResource(Bridge bridge, std::vector<std::string> segments, std::string failure,
                                                 std::string parseFailure, bool objectOnly,
                                                 std::chrono::milliseconds timeout = kCommandTimeout);

// The page's listings: GET /api/{user name}/{kind} from the shared state's bridge, read as an
// object of id to member, with "Failed to get {what}: {}" and "Failed to parse {what} response: {}".
QCoro::Task<core::Result<Resource>> readListing(SharedState& state, std::string kind, std::string what);

// A change (PUT with a JSON body) whose answer must be accepted; failures are `failure` with the
// reason in its "{}".
QCoro::Task<core::Result<>> change(Bridge bridge, std::vector<std::string> segments, core::json::Json body,
                                   std::string failure, std::chrono::milliseconds timeout = kCommandTimeout);

}  // namespace hue
