/*
 * Checks the coroutine primitives: a mutex that queues its waiters, one-shot and broadcast
 * channels, a timeout wrapper and a blocking post to the main thread. Test bodies are plain
 * functions, so they either drive one task to its result with run, or spawn tasks and let time
 * pass with spin. Where a sender works on its own thread, that thread is joined before anything is
 * received, so the channel has to keep the values until they are asked for.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/async.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::run;

TEST(AsyncMutex, WaitersGetTheLockInTheOrderTheyAsked) {
  core::AsyncMutex mutex;
  std::vector<int> order;
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder);
  EXPECT_FALSE(mutex.try_lock()) << "try_lock never waits";
  auto worker = [](core::AsyncMutex& m, std::vector<int>& order, int id) -> QCoro::Task<> {
    auto pendingG = m.lock();
    auto g = co_await std::move(pendingG);
    order.push_back(id);
    auto pendingSleep = core::sleep(1ms);
    co_await std::move(pendingSleep);
  };
  // The test still holds the lock, so the spin below only lets the five workers reach lock() and
  // queue up as 0 to 4.
  for (int i = 0; i < 5; ++i) core::spawn(worker(mutex, order, i), "worker");
  testing_support::spin(5ms);
  EXPECT_TRUE(order.empty());
  holder.release();
  testing_support::spin(100ms);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(mutex.locked());
}

TEST(AsyncMutex, TryLockFromAnotherThread) {
  core::AsyncMutex mutex;
  bool gotIt = false;
  std::thread([&] {
    auto g = mutex.try_lock();
    gotIt = static_cast<bool>(g);
  }).join();
  EXPECT_TRUE(gotIt);
  EXPECT_FALSE(mutex.locked()) << "the guard released it on the thread";
}

TEST(Channels, OneShotFromAThreadAndDroppedSender) {
  auto [tx, rx] = core::OneShot<int>::make();
  // The thread gets its own copy of tx, which leaves the test one to show that a second send is
  // refused.
  std::thread([tx = tx] { tx->send(42); }).join();
  EXPECT_FALSE(tx->send(43));
  auto got = run([](core::OneShot<int>::Receiver rx) -> QCoro::Task<std::optional<int>> { co_return co_await rx; }(rx));
  EXPECT_EQ(got, 42);

  auto [tx2, rx2] = core::OneShot<int>::make();
  // Dropping the sender unsent must end the wait with no value instead of leaving it pending.
  tx2.reset();
  auto none = run([](core::OneShot<int>::Receiver rx) -> QCoro::Task<std::optional<int>> { co_return co_await rx; }(rx2));
  EXPECT_FALSE(none.has_value());
}

TEST(Channels, BroadcastReachesEverySubscriberInOrder) {
  core::Broadcast<int> channel;
  auto a = channel.subscribe();
  auto b = channel.subscribe();
  std::thread([&] {
    for (int i = 1; i <= 3; ++i) channel.send(i);
    channel.close();
  }).join();
  auto drain = [](core::Broadcast<int>::Subscription s) -> QCoro::Task<std::vector<int>> {
    std::vector<int> out;
    while (true) {
      auto taking = s.next();
      auto v = co_await std::move(taking);
      if (!v) break;
      out.push_back(*v);
    }
    co_return out;
  };
  EXPECT_EQ(run(drain(a)), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(run(drain(b)), (std::vector<int>{1, 2, 3}));
}

TEST(Channels, BroadcastWithACapacityDropsTheOldestAndCountsThem) {
  core::Broadcast<int> channel(3);
  auto slow = channel.subscribe();
  // With room for 3, sending 1 to 5 pushes out 1 and 2; reading that count of 2 also resets it.
  for (int i = 1; i <= 5; ++i) channel.send(i);
  channel.close();
  EXPECT_EQ(slow.takeLagged(), 2u);
  EXPECT_EQ(slow.takeLagged(), 0u);
  auto drain = [](core::Broadcast<int>::Subscription s) -> QCoro::Task<std::vector<int>> {
    std::vector<int> out;
    while (true) {
      auto taking = s.next();
      auto v = co_await std::move(taking);
      if (!v) break;
      out.push_back(*v);
    }
    co_return out;
  };
  EXPECT_EQ(run(drain(slow)), (std::vector<int>{3, 4, 5}));
}

TEST(WithTimeout, GivesTheValueOrTimesOutAndDropsTheLateResult) {
  auto slow = [](std::chrono::milliseconds d, int v) -> QCoro::Task<int> {
    auto pendingSleep2 = core::sleep(d);
    co_await std::move(pendingSleep2);
    co_return v;
  };
  EXPECT_EQ(run(core::withTimeout(slow(1ms, 7), 500ms)), 7);
  EXPECT_FALSE(run(core::withTimeout(slow(300ms, 8), 10ms)).has_value());
  testing_support::spin(350ms);  // the late result arrives into nothing
  EXPECT_TRUE(run(core::withTimeout(core::sleep(1ms), 500ms)));
  EXPECT_FALSE(run(core::withTimeout(core::sleep(300ms), 10ms)));
}

TEST(Post, PostAndWaitRunsOnTheMainThread) {
  bool onMain = false;
  // The thread blocks until the closure has run here, so the test spins first and joins after;
  // joining first would stall the thread that has to run it.
  std::thread t([&] { core::postAndWait([&] { onMain = core::onMainThread(); }, 5s); });
  while (!onMain) testing_support::spin(1ms);
  t.join();
  EXPECT_TRUE(onMain);
}

}  // namespace
