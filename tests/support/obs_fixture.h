#pragma once
// A temporary home, the headless core and a fake OBS, with the process-wide OBS statics put back
// after each test.
#include <gtest/gtest.h>

#include <memory>

#include "app/core.h"
#include "commands/obs/activity.h"
#include "commands/obs/connection.h"
#include "fakes/obs_fake.h"
#include "support/support.h"

namespace testing_support {

class ObsTest : public ::testing::Test {
 protected:
  void SetUp() override { resetObsStatics(); }
  void TearDown() override {
    run(obs::disconnect_obs(core.state));
    resetObsStatics();
  }

  static void resetObsStatics() {
    obs::limits() = obs::Limits{};
    run([]() -> QCoro::Task<> {
      auto entries = co_await obs::OBS_ACTIVITY_LOG().lock();
      entries->clear();
    }());
    obs::AUDIO_LEVELS().with([](auto& levels) { levels.clear(); });
  }

  app::Reply connect(fakes::FakeObs& server, std::optional<std::string> password = std::nullopt) {
    return call(core, "connect_obs", core::json::dump(core::json::Json{{"config", server.config(password)}}));
  }
  app::Reply command(const std::string& name, const core::json::Json& args = core::json::Json::object()) {
    return call(core, name, core::json::dump(args));
  }
  // Connects to the fake and fails the test when that does not work.
  void connected() {
    auto reply = connect(fake);
    ASSERT_TRUE(reply.ok) << reply.json;
  }
  static std::string error(const std::string& text) { return core::json::dump(core::json::Json(text)); }

  TempHome home;
  app::Core core;
  fakes::FakeObs fake;
};

}  // namespace testing_support
