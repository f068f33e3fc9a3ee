#include <gtest/gtest.h>

#include <QThread>

#include <string>
#include <vector>

#include "core/async.h"
#include "core/clock.h"
#include "core/off_thread.h"
#include "core/result.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::run;

QCoro::Task<> sleeper(std::chrono::milliseconds length, std::string name, std::vector<std::string>& woke) {
  auto pendingSleep = core::clock().sleep(length);
  co_await std::move(pendingSleep);
  woke.push_back(name);
}

TEST(TestClock, WaitsFireInTheOrderTheyFallDueAndOnlyWhenTimeReachesThem) {
  core::TestClock clock;
  std::vector<std::string> woke;
  core::spawn(sleeper(30s, "thirty", woke), "sleeper");
  core::spawn(sleeper(10s, "ten", woke), "sleeper");
  core::spawn(sleeper(10s, "ten again", woke), "sleeper");
  core::spawn(sleeper(0s, "zero", woke), "sleeper");
  EXPECT_EQ(woke, (std::vector<std::string>{"zero"}));
  EXPECT_EQ(clock.waiting(), 3u);

  clock.advance(9999ms);
  EXPECT_EQ(woke.size(), 1u);
  clock.advance(1ms);
  EXPECT_EQ(woke, (std::vector<std::string>{"zero", "ten", "ten again"}));
  clock.advance(1h);
  EXPECT_EQ(woke.back(), "thirty");
  EXPECT_EQ(clock.waiting(), 0u);
}

TEST(TestClock, AWaitBegunWhileAdvancingFiresWithinTheSameAdvanceAndSeesItsOwnTime) {
  core::TestClock clock;
  const auto start = clock.now();
  std::vector<std::chrono::milliseconds> seen;
  core::spawn(
      [](std::vector<std::chrono::milliseconds>& seen, core::Clock::time_point start) -> QCoro::Task<> {
        for (int i = 0; i < 3; ++i) {
          auto pendingSleep2 = core::clock().sleep(5s);
          co_await std::move(pendingSleep2);
          seen.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(core::clock().now() - start));
        }
      }(seen, start),
      "repeating sleeper");
  clock.advance(12s);
  EXPECT_EQ(seen, (std::vector<std::chrono::milliseconds>{5s, 10s}));
  EXPECT_EQ(clock.now() - start, 12s);
  clock.advance(3s);
  EXPECT_EQ(seen.size(), 3u);
}

TEST(TestClock, RunLaterRunsOnceDueAndTheSystemClockIsBackAfterwards) {
  core::Clock* before = &core::clock();
  int ran = 0;
  {
    core::TestClock clock;
    EXPECT_EQ(&core::clock(), &clock);
    core::clock().runLater(
        2s, [&] { ++ran; }, "later");
    clock.advance(1s);
    EXPECT_EQ(ran, 0);
    clock.advance(1s);
    EXPECT_EQ(ran, 1);
  }
  EXPECT_EQ(&core::clock(), before);
}

TEST(OffThread, RunsTheWorkOnAnotherThreadAndHandsBackItsResult) {
  auto* mainThread = QThread::currentThread();
  auto task = core::offThread([mainThread]() -> core::Result<std::string> {
    if (QThread::currentThread() == mainThread) return core::fail("ran on the main thread");
    return std::string("done");
  });
  auto result = run(std::move(task));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "done");

  bool ran = false;
  auto nothing = core::offThread([&ran] { ran = true; });
  run(std::move(nothing));
  EXPECT_TRUE(ran);
}

TEST(Error, PassingAnErrorOnKeepsItsKindAndStatus) {
  auto refused = []() -> core::Result<int> { return core::fail(core::ErrorKind::Refused, "No", 401); };
  auto passedOn = [&]() -> core::Result<> {
    auto r = refused();
    if (!r) return core::fail(r.error());
    return {};
  }();
  ASSERT_FALSE(passedOn);
  EXPECT_EQ(passedOn.error().kind, core::ErrorKind::Refused);
  EXPECT_EQ(passedOn.error().status, 401);
  EXPECT_EQ(fmt::format("{}", passedOn.error()), "No");
  EXPECT_EQ(core::Result<>(core::fail("plain")).error().kind, core::ErrorKind::Failed);
}

}  // namespace
