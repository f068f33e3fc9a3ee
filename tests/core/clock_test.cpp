/*
 * Puts timing code on a clock that is moved by hand, then checks work sent to another thread and
 * errors passed between results. While a core::TestClock exists, core::clock() returns it, so it
 * has to be created before the sleepers that are meant to use it. Its advance resumes due sleepers
 * inside the call, which is why results are read straight afterwards without turning the event
 * loop. On the system clock a sleep takes real time, and the loop has to be turned until it is
 * over.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <optional>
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

// woke is held by reference and must outlive a sleeper that still waits, also one that is resumed
// only when its clock goes. The name is a copy in the coroutine's frame.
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
  // A sleep of no length does not wait for an advance: it is over inside spawn, and only the other
  // three are left waiting.
  core::spawn(sleeper(0s, "zero", woke), "sleeper");
  EXPECT_EQ(woke, (std::vector<std::string>{"zero"}));
  EXPECT_EQ(clock.waiting(), 3u);

  // One millisecond short of the ten seconds. The next advance completes them, and the two equal
  // waits fire in the order they were begun.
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
  // The lambda is a temporary that is gone after this statement while its coroutine still sleeps,
  // so it takes parameters and captures nothing.
  core::spawn(
      [](std::vector<std::chrono::milliseconds>& seen, core::Clock::time_point start) -> QCoro::Task<> {
        for (int i = 0; i < 3; ++i) {
          auto pendingSleep2 = core::clock().sleep(5s);
          co_await std::move(pendingSleep2);
          seen.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(core::clock().now() - start));
        }
      }(seen, start),
      "repeating sleeper");
  // Stops at 5 s and 10 s on the way, and each time now() shows that moment, not 12 s. The third
  // sleep is begun at 10 s and falls due at 15 s, which the later advance of 3 s reaches.
  clock.advance(12s);
  EXPECT_EQ(seen, (std::vector<std::chrono::milliseconds>{5s, 10s}));
  EXPECT_EQ(clock.now() - start, 12s);
  clock.advance(3s);
  EXPECT_EQ(seen.size(), 3u);
}

// A sleep given a lifetime ends inside the lifetime's end, says it was cut short and leaves nothing
// armed; one whose lifetime had ended does not wait at all; one that runs its length forgets the
// lifetime. On both clocks.
TEST(Clock, ASleepEndsWithItsLifetime) {
  // whole stays empty during the wait, then tells how it ended: true for the full length, false
  // for one cut short.
  const auto sleepFor = [](std::chrono::milliseconds length, core::Lifetime::View until,
                           std::optional<bool>& whole) -> QCoro::Task<> {
    auto pause = core::clock().sleep(length, std::move(until));
    whole = co_await std::move(pause);
  };
  for (const bool onTestClock : {true, false}) {
    SCOPED_TRACE(onTestClock ? "test clock" : "system clock");
    // Left empty in the second pass, so that core::clock() is the system clock there.
    std::optional<core::TestClock> clock;
    if (onTestClock) clock.emplace();
    core::Lifetime first;
    std::optional<bool> cut;
    core::spawn(sleepFor(1h, first.view(), cut), "cut short");
    EXPECT_FALSE(cut);
    if (clock) {
      EXPECT_EQ(clock->waiting(), 1u);
    }
    first.end();
    EXPECT_EQ(cut, false) << "resumed inside end()";
    if (clock) {
      EXPECT_EQ(clock->waiting(), 0u);
    }

    std::optional<bool> late;
    core::spawn(sleepFor(1h, first.view(), late), "after the end");
    EXPECT_EQ(late, false);

    core::Lifetime second;
    std::optional<bool> whole;
    core::spawn(sleepFor(20ms, second.view(), whole), "whole");
    // The test clock needs this push. On the system clock the 20 ms pass while waitUntil turns the
    // event loop.
    if (clock) clock->advance(20ms);
    ASSERT_TRUE(testing_support::waitUntil([&] { return whole.has_value(); }));
    EXPECT_EQ(whole, true);
    second.end();
    EXPECT_EQ(whole, true) << "a sleep that ran its length is not resumed again";
  }
}

// A test clock that goes resumes what still sleeps on it, in order, with the clock beneath in use;
// a lifetime that ends afterwards touches the gone clock no more.
TEST(Clock, AGoneTestClockResumesItsWaits) {
  core::Lifetime life;
  std::optional<bool> whole;
  std::vector<std::string> woke;
  core::Clock* beneath = &core::clock();
  {
    // Goes at the end of the block with waits of 2 h, 1 h and 3 h still on it. They are resumed by
    // due time, not by when they began, and the one with a lifetime is told that it ran whole
    // although time never moved.
    core::TestClock clock;
    core::spawn(sleeper(2h, "later", woke), "sleeper");
    core::spawn(sleeper(1h, "sooner", woke), "sleeper");
    core::spawn(
        [](core::Lifetime::View until, std::optional<bool>& whole, core::Clock* beneath) -> QCoro::Task<> {
          auto pause = core::clock().sleep(3h, std::move(until));
          whole = co_await std::move(pause);
          // Were the gone clock still in force here, a coroutine that sleeps again on being
          // resumed would wait on an object being destroyed.
          EXPECT_EQ(&core::clock(), beneath);
        }(life.view(), whole, beneath),
        "sleeper with a lifetime");
  }
  EXPECT_EQ(woke, (std::vector<std::string>{"sooner", "later"}));
  EXPECT_EQ(whole, true);
  life.end();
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
    // A wrong thread comes back as an error, so the assertion below can print it.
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
    // The whole error goes over from a Result<int> to a Result<>. Passing only its text would give
    // the kind Failed, as the last line shows.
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
