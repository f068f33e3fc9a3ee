#pragma once
// A signed-in (or not) application core whose Helix calls go to the Twitch fake, where the
// session's token belongs to the broadcaster.
#include <QtGlobal>

#include <string>

#include "peers/twitch/api.h"
#include "core/json.h"
#include "fakes/twitch/server.h"
#include "peers/twitch/state.h"
#include "support/support.h"
#include "app/program.h"

namespace testing_support {

struct HelixRig {
  static constexpr const char* kToken = "tok-streamer";
  static constexpr const char* kBroadcaster = "41245072";

  explicit HelixRig(bool signedIn = true, bool withUserId = true) {
    fake.addToken(kToken, {kBroadcaster, "streamer", "Streamer", ""});
    qputenv("CORVULINE_HELIX_URL", QByteArray::fromStdString(fake.baseUrl()));
    auto session = core.record<twitch::SharedState>().lock();
    if (signedIn) session->access_token = kToken;
    if (withUserId) session->user_id = kBroadcaster;
  }
  ~HelixRig() { qunsetenv("CORVULINE_HELIX_URL"); }

  app::Reply call(const std::string& name, const std::string& args = "{}") {
    return testing_support::call(core, name, args);
  }
  // The error text of a failed call, or "ok: <result>" for a successful one.
  std::string outcome(const std::string& name, const std::string& args = "{}") {
    auto reply = call(name, args);
    if (reply.ok) return "ok: " + reply.json;
    return core::json::parse(reply.json)->get<std::string>();
  }

  fakes::TwitchFake fake{std::string(twitch::CLIENT_ID)};
  app::Program core;
};

}  // namespace testing_support
