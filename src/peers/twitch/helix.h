#pragma once
// Helix, the Twitch REST API: how its answers are read.
//
// Answer records are declared once with core::json::Record<T> (the same declaration writes them)
// and read from an answer's text with these rules:
// - keys match exactly; keys a record does not list are skipped, whatever their value, even when
//   repeated; a listed key given twice fails with "duplicate field `{}`";
// - a required key that is absent fails with "missing field `{}`"; `withDefault` keys keep the
//   record's default when absent (but still refuse a null); std::optional members may be absent
//   or null;
// - texts take strings only, integers must fit their width, no fraction or exponent;
// - a JSON array in a record's place gives the fields in declared order, `withDefault` ones may
//   be left off the end ("invalid length 2, expected struct X with 4 elements");
// - anything else in a record's place fails as "invalid type: ..., expected struct X".
// A core::json::Json member keeps its value as it came.
//
// A call is one request on the session's credentials: sent, its status tested, its answer read,
// each step failing with the call's own text (Texts) and an error kind: Transport or TimedOut when
// no answer came, Refused (with the HTTP status) when the platform said no, BadInput when the
// answer did not read. A change (any method but GET) is sent at most once; when its answer is
// lost, the call fails with kOutcomeUnknown rather than its transport text, for the change may
// have been made.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "peers/twitch/api.h"
#include "core/json.h"
#include "core/result.h"

namespace twitch::helix {

inline constexpr core::json::ReadPolicy kAnswers{core::json::ArrayForm::TrailingDefaults,
                                                 core::json::RepeatedKeys::Listed};

// Parses and reads one answer.
template <class T>
core::Result<T> read(std::string_view text) {
  return core::json::readText<T>(text, kAnswers);
}

// What Twitch says in a refusal's body: its `message` when the body is a JSON object with a text
// `message` that is not empty ("CREATE_CUSTOM_REWARD_DUPLICATE_REWARD", "Invalid OAuth token"),
// else the body as it came.
std::string messageOf(std::string_view body);

// What the errors of one call say.
struct Texts {
  std::string_view transport;  // no answer: "{}" is the client's description
  // A status other than 2xx: "{status}" ("401 Unauthorized"), "{message}" (what Twitch said,
  // messageOf the body: the form for a screen or the chat) and "{body}" (the body as it came).
  std::string_view refused;
  std::string_view unreadable;  // an answer that does not read: "{}" is the reader's reason
  // What "{body}" says for a refusal whose body could not be read whole (it broke off).
  std::string_view brokenBody = "";
  // When set, a refusal is logged too, at error level, with the same placeholders.
  std::string_view logRefusal = {};
  // The status is not tested: a refusal's body is read as the answer.
  bool readRefusals = false;
};

// The error of a change whose answer was lost on the way back.
inline constexpr std::string_view kOutcomeUnknown =
    "Twitch did not answer, so it is not known whether the change was made: check on Twitch before trying again";

// The answer of a call whose body is not read.
struct NoContent {};

// Sends one request and tests its status: the answer's body, or the error. `query` is already
// encoded (core::http::query), empty for none; `body` is JSON text.
QCoro::Task<core::Result<std::string>> exchange(Credentials who, std::string method, std::string path,
                                                std::string query, std::optional<std::string> body, Texts texts);

// The request of `exchange`, its answer read as Response.
template <class Response>
QCoro::Task<core::Result<Response>> call(Credentials who, std::string method, std::string path, std::string query,
                                         std::optional<std::string> body, Texts texts) {
  auto sending = exchange(std::move(who), std::move(method), std::move(path), std::move(query), std::move(body), texts);
  auto answer = co_await std::move(sending);
  if (!answer) co_return core::fail(std::move(answer.error()));
  if constexpr (std::is_same_v<Response, NoContent>) {
    co_return NoContent{};
  } else {
    auto record = read<Response>(*answer);
    if (!record)
      co_return core::fail(core::ErrorKind::BadInput, fmt::format(fmt::runtime(texts.unreadable), record.error()));
    co_return std::move(*record);
  }
}

}  // namespace twitch::helix
