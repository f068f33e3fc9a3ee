#pragma once
// A temporary home, the headless program and a fake OBS, with the one OBS connection let go after
// each test (the OBS state record, its meters and request log included, is the program's own, fresh
// for each test).
#include <gtest/gtest.h>

#include <memory>

#include "app/program.h"
#include "features/obs/diagnostics.h"
#include "features/obs/connection.h"
#include "core/deadline.h"
#include "core/logging.h"
#include "fakes/obs/server.h"
#include "peers/obs/state.h"
#include "support/support.h"

namespace testing_support {

// Waits, without polling, for a log message that contains a text.
class LogWaiter {
 public:
  explicit LogWaiter(std::string needle) : sink_(std::make_shared<Sink>()) {
    auto [tx, rx] = core::OneShot<bool>::make();
    sink_->needle = std::move(needle);
    sink_->tx = tx;
    rx_.emplace(std::move(rx));
    core::addLogSink(sink_);
  }
  ~LogWaiter() { core::removeLogSink(sink_); }
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return run([](core::OneShot<bool>::Receiver rx, std::chrono::milliseconds limit) -> QCoro::Task<bool> {
      auto pendingGot = core::withTimeout(
          [](core::OneShot<bool>::Receiver rx) -> QCoro::Task<bool> { co_return (co_await rx).value_or(false); }(rx),
          limit);
      auto got = co_await std::move(pendingGot);
      co_return got.value_or(false);
    }(*rx_, limit));
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::string needle;
    std::shared_ptr<core::OneShot<bool>::Sender> tx;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      if (std::string_view(msg.payload.data(), msg.payload.size()).find(needle) != std::string_view::npos)
        tx->send(true);
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
  std::optional<core::OneShot<bool>::Receiver> rx_;
};

class ObsTest : public ::testing::Test {
 protected:
  void TearDown() override { run(obs::disconnect_obs(core.record<obs::SharedState>())); }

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
  app::Program core;
  fakes::FakeObs fake;
};

}  // namespace testing_support
