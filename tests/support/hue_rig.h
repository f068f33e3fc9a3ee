#pragma once
// An application core in a temporary home, a fake Hue bridge and a fake discovery service that
// lists it.
#include <QtGlobal>

#include <filesystem>
#include <string>

#include "peers/hue/credentials.h"
#include "core/json.h"
#include "fakes/hue/bridge.h"
#include "fakes/hue/discovery.h"
#include "peers/hue/state.h"
#include "support/support.h"
#include "app/program.h"

namespace testing_support {

struct HueRig {
  HueRig() {
    discovery.addBridge("001788fffe000001", bridge.address());
    qputenv("CORVULINE_HUE_DISCOVERY_URL", QByteArray::fromStdString(discovery.baseUrl()));
  }
  ~HueRig() { qunsetenv("CORVULINE_HUE_DISCOVERY_URL"); }

  // A user name the fake knows, in the shared state only.
  void pairInState() {
    user = bridge.addUser();
    auto hue = core.record<hue::SharedState>().lock();
    hue->bridge_ip = bridge.address();
    hue->username = user;
    hue->connected = true;
  }
  // A user name the fake knows, in "hue_config.json" only.
  void pairInFile() {
    user = bridge.addUser();
    ASSERT_TRUE(hue::save_credentials(bridge.address(), user));
  }

  // The error text of a failed call, or "ok: <result>" for a successful one.
  std::string outcome(const std::string& name, const core::json::Json& args = core::json::Json::object()) {
    auto reply = call(core, name, core::json::dump(args));
    if (reply.ok) return "ok: " + reply.json;
    return core::json::parse(reply.json)->get<std::string>();
  }
  template <class T>
  static std::string outcome(const core::Result<T>& result) {
    if (!result) return result.error().text;
    if constexpr (std::is_void_v<T>) return "ok";
    else return "ok: " + core::json::dump(core::json::write(*result));
  }

  // The fake's requests as "METHOD target body".
  std::vector<std::string> seen() const {
    std::vector<std::string> out;
    for (const auto& r : bridge.requests())
      out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
    return out;
  }

  // An address where nothing listens any more.
  static std::string closedAddress() {
    fakes::HueBridgeFake gone;
    return gone.address();
  }

  std::filesystem::path configFile() const { return home.path() / ".local/share/tollmoor/hue_config.json"; }

  TempHome home;
  fakes::HueBridgeFake bridge;
  fakes::HueDiscoveryFake discovery;
  app::Program core;
  std::string user;
};

}  // namespace testing_support
