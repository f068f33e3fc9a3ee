/*
 * Sends one Helix request and turns the reply into body text or an error. exchange settles rate
 * limits, unknown outcomes and unsent requests, in that order, before it looks at the status.
 */
#include "peers/twitch/helix.h"

#include "core/logging.h"

namespace twitch::helix {

// Gives the whole body back when it is no JSON object or "message" is absent, empty or no string:
// {"message":""} returns unchanged.
std::string messageOf(std::string_view body) {
  if (auto parsed = core::json::parse(body); parsed && parsed->is_object()) {
    if (auto it = parsed->find("message");
        it != parsed->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return std::string(body);
}

QCoro::Task<core::Result<std::string>> exchange(Credentials who, std::string method, std::string path,
                                                std::string query, std::optional<std::string> body, Texts texts) {
  // Built before the query joins the path and both strings are moved from; the warning thus omits
  // the query.
  const std::string what = method + " " + path;
  if (!query.empty()) path += "?" + query;
  auto sending = helixRequest(std::move(method), std::move(path), std::move(who), std::move(body), std::nullopt);
  auto reply = co_await std::move(sending);
  if (reply.rateLimited) co_return core::fail(core::ErrorKind::Refused, std::move(*reply.rateLimited), 429);
  if (reply.outcomeUnknown) {
    core::log("twitch")->warn("No answer to {}: {}", what, reply.cause);
    co_return core::fail(reply.failure(std::string(kOutcomeUnknown)));
  }
  if (!reply.sent) co_return core::fail(reply.failure(fmt::format(fmt::runtime(texts.transport), reply.error)));
  // With readRefusals a refusal's body also returns as a success, unlogged, and the caller must
  // tell them apart.
  if (reply.success() || texts.readRefusals) co_return std::move(reply.body);

  const std::string shownBody = reply.bodyComplete ? reply.body : std::string(texts.brokenBody);
  const std::string message = reply.bodyComplete ? messageOf(reply.body) : shownBody;
  // The arguments are named, so a text may use any of the three, in any order.
  auto refusal = [&](std::string_view text) {
    return fmt::format(fmt::runtime(text), fmt::arg("status", reply.statusText()), fmt::arg("body", shownBody),
                       fmt::arg("message", message));
  };
  if (!texts.logRefusal.empty()) core::log("twitch")->error("{}", refusal(texts.logRefusal));
  co_return core::fail(core::ErrorKind::Refused, refusal(texts.refused), reply.status);
}

}  // namespace twitch::helix
