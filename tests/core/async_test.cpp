/*
 * Drives the coroutine primitives from the test's own thread: coroutines are started with
 * core::spawn or carried to their result with run, and testing_support::spin turns the event loop
 * so that sleeps, posted calls and resumptions can happen. Plain std::threads stand in for callers
 * from elsewhere, and joining them makes what they wrote readable here. Where a thread waits for
 * the main thread instead, the loop has to be spun before the join. The expectations are mainly
 * about order, about what an ended wait gives, and about where a continuation runs.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/async.h"
#include "core/deadline.h"
#include "core/off_thread.h"
#include "core/socket_reader.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::run;

TEST(AsyncMutex, WaitersGetTheLockInTheOrderTheyAsked) {
  core::AsyncMutex mutex;
  std::vector<int> order;
  // Taken before the workers start, so that all five queue up behind it.
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder);
  EXPECT_FALSE(mutex.try_lock()) << "try_lock never waits";
  // The coroutine gets what it uses as parameters: those are kept in its frame, while captures
  // would stay behind in the lambda object.
  auto worker = [](core::AsyncMutex& m, std::vector<int>& order, int id) -> QCoro::Task<> {
    auto pendingG = m.lock();
    auto g = co_await std::move(pendingG);
    order.push_back(id);
    // The guard lives in the frame until the coroutine ends, so this sleep happens under the lock
    // and the next worker has to wait for it.
    auto pendingSleep = core::sleep(1ms);
    co_await std::move(pendingSleep);
  };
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
  // The thread sends through a copy, so the outer tx still refers to the same channel. The second
  // send is refused because 42 has already been sent.
  std::thread([tx = tx] { tx->send(42); }).join();
  EXPECT_FALSE(tx->send(43));
  auto got = run([](core::OneShot<int>::Receiver rx) -> QCoro::Task<std::optional<int>> { co_return co_await rx; }(rx));
  EXPECT_EQ(got, 42);

  auto [tx2, rx2] = core::OneShot<int>::make();
  // With its sender gone unused, the channel can give no value, and the wait ends empty instead of
  // hanging.
  tx2.reset();
  auto none =
      run([](core::OneShot<int>::Receiver rx) -> QCoro::Task<std::optional<int>> { co_return co_await rx; }(rx2));
  EXPECT_FALSE(none.has_value());
}

TEST(Channels, BroadcastReachesEverySubscriberInOrder) {
  core::Broadcast<int> channel;
  auto a = channel.subscribe();
  auto b = channel.subscribe();
  // Sending and closing are over before either subscriber reads, so each subscription has to keep
  // its own queue, and closing must leave queued items in place.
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
  // With room for three, sending 4 pushes out 1 and sending 5 pushes out 2. Two are counted as
  // lost and 3, 4, 5 remain.
  for (int i = 1; i <= 5; ++i) channel.send(i);
  channel.close();
  EXPECT_EQ(slow.takeLagged(), 2u);
  // Asking for the count also resets it.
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

// The waiting reader runs on from the event loop, never inside push (the socket's signal); items
// come in order, an interrupt ends a wait with nothing, nothing is taken in after the end, and a
// sink attached later gets what was queued first.
TEST(SocketReader, ItemsInOrderResumedFromTheEventLoop) {
  core::SocketReader<int> reader;
  std::vector<std::optional<int>> got;
  bool waiting = false;
  auto read = [](core::SocketReader<int>& reader, std::vector<std::optional<int>>& got,
                 bool& waiting) -> QCoro::Task<> {
    // The four turns take 1, 2, the empty result of the interrupt, and 3.
    for (int i = 0; i < 4; ++i) {
      waiting = true;
      auto reading = reader.next();
      got.push_back(co_await std::move(reading));
      waiting = false;
    }
  };
  core::spawn(read(reader, got, waiting), "reader");
  // Holds without a spin because spawn runs the coroutine at once, up to its first wait.
  ASSERT_TRUE(waiting);
  reader.push(1);
  EXPECT_TRUE(got.empty()) << "resumed inside push";
  reader.push(2);
  testing_support::spin(20ms);
  EXPECT_EQ(got, (std::vector<std::optional<int>>{1, 2}));
  reader.interrupt();
  testing_support::spin(20ms);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[2].has_value()) << "an interrupted wait gives nothing";
  EXPECT_TRUE(reader.push(3, true));
  EXPECT_FALSE(reader.push(4)) << "nothing after the end";
  testing_support::spin(20ms);
  EXPECT_EQ(got.back(), 3);
  EXPECT_TRUE(reader.ended());
  EXPECT_TRUE(reader.empty());

  core::SocketReader<int> later;
  later.push(1);
  later.push(2);
  EXPECT_EQ(*later.peek(), 1);
  std::vector<int> sunk;
  // The sink is called directly, inside attach for the queued 1 and 2 and inside push for 3, so no
  // spin is needed before the check.
  later.attach([&sunk](int& item) { sunk.push_back(item); });
  later.push(3);
  EXPECT_EQ(sunk, (std::vector<int>{1, 2, 3}));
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
  testing_support::spin(350ms);
}

TEST(OffThreadInTurn, TheTurnsMayBeOwnedByWhatTheWorkHolds) {
  // The record that owns the turns lives on only in the work: it must outlive the turn it gives.
  struct Record {
    explicit Record(bool& flag) : lockedAtItsEnd(flag) {}
    ~Record() { lockedAtItsEnd = turns.locked(); }
    core::AsyncMutex turns;
    bool& lockedAtItsEnd;
  };
  bool lockedAtItsEnd = true;
  // The flag starts as true, so only the record's destructor can have made it false.
  auto record = std::make_shared<Record>(lockedAtItsEnd);
  // Taken before record is moved into the work, which leaves the pointer here null.
  auto& turns = record->turns;
  EXPECT_EQ(run(core::offThreadInTurn(turns, [record = std::move(record)] { return 7; })), 7);
  EXPECT_FALSE(lockedAtItsEnd) << "the record went only after its turn was given back";
}

TEST(Post, PostAndWaitRunsOnTheMainThread) {
  bool onMain = false;
  // The thread stays blocked until the main thread has run the call, so the loop below spins first
  // and joins afterwards.
  std::thread t([&] { core::postAndWait([&] { onMain = core::onMainThread(); }, 5s); });
  while (!onMain) testing_support::spin(1ms);
  t.join();
  EXPECT_TRUE(onMain);
}

TEST(Post, CallsPostedToATargetRunOnItsThreadInTheOrderTheyCame) {
  QThread thread;
  thread.start();
  core::CallTarget target;
  target.moveToThread(&thread);
  std::mutex seen;
  std::vector<int> order;
  std::vector<bool> onItsThread;
  std::promise<void> last;
  std::thread sender([&] {
    for (int i = 0; i < 3; ++i)
      core::postTo(target, [&, i] {
        {
          // The inner block gives the lock back before the promise is fulfilled.
          std::lock_guard lock(seen);
          order.push_back(i);
          onItsThread.push_back(QThread::currentThread() == &thread);
        }
        if (i == 2) last.set_value();
      });
  });
  sender.join();
  // The third call fulfils the promise, so by then the earlier ones have run too if the order was
  // kept.
  ASSERT_EQ(last.get_future().wait_for(5s), std::future_status::ready);
  thread.quit();
  thread.wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(onItsThread, std::vector<bool>(3, true));
}

}  // namespace
