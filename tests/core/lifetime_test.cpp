#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "core/async.h"
#include "core/lifetime.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;

TEST(Lifetime, ViewsSeeTheEndWhicheverWayItComes) {
  std::optional<core::Lifetime> byDestructor(std::in_place);
  const auto early = byDestructor->view();
  const auto copy = early;
  EXPECT_TRUE(early.alive());
  byDestructor.reset();
  EXPECT_FALSE(early.alive());
  EXPECT_FALSE(copy.alive()) << "copies share the one flag";

  core::Lifetime explicitEnd;
  const auto view = explicitEnd.view();
  explicitEnd.end();
  explicitEnd.end();
  EXPECT_TRUE(explicitEnd.ended());
  EXPECT_FALSE(view);
  EXPECT_FALSE(explicitEnd.view()) << "a view taken after the end sees it too";
}

TEST(Lifetime, RenewEndsEarlierViewsOnly) {
  core::Lifetime run;
  const auto first = run.view();
  run.renew();
  const auto second = run.view();
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  run.renew();
  EXPECT_FALSE(second);
  EXPECT_TRUE(run.view());
  EXPECT_FALSE(run.ended());
}

TEST(Lifetime, AnotherThreadSeesTheEnd) {
  core::Lifetime lifetime;
  std::atomic<bool> started = false;
  std::thread watcher([view = lifetime.view(), &started] {
    started = true;
    while (view.alive()) std::this_thread::yield();
  });
  while (!started) std::this_thread::yield();
  lifetime.end();
  watcher.join();  // returns only once the watcher saw the end
  SUCCEED();
}

// A record as the features have them: an async mutex of its own and a lifetime.
struct Record {
  core::AsyncGuarded<int> value;
  core::Lifetime lifetime;
};

// Detached work that holds the record's lock across an outside wait, as a history write does.
QCoro::Task<> holdAcrossWait(core::Kept<Record> kept, core::OneShot<int>::Receiver outside, int* touches) {
  auto locking = kept->value.lock();
  auto held = co_await std::move(locking);
  const auto answer = co_await outside;
  if (!kept) {
    held.abandon();  // the mutex went with the record
    co_return;
  }
  *held = answer.value_or(-1);
  ++*touches;
}

TEST(Lifetime, DetachedWorkLeavesAGoneRecordAlone) {
  int touches = 0;
  auto record = std::make_unique<Record>();
  auto kept = core::keep(*record);
  auto [tx, rx] = core::OneShot<int>::make();
  core::spawn(holdAcrossWait(kept, rx, &touches), "held record");
  testing_support::spin(5ms);
  record.reset();
  EXPECT_EQ(kept.get(), nullptr);
  tx->send(7);
  testing_support::spin(20ms);
  EXPECT_EQ(touches, 0);

  // The same work with the record still there does touch it.
  auto staying = std::make_unique<Record>();
  auto [tx2, rx2] = core::OneShot<int>::make();
  core::spawn(holdAcrossWait(core::keep(*staying), rx2, &touches), "held record");
  tx2->send(7);
  testing_support::spin(20ms);
  EXPECT_EQ(touches, 1);
  auto locked = staying->value.try_lock();
  ASSERT_TRUE(locked) << "the work unlocked on its way out";
  EXPECT_EQ(*locked, 7);
}

}  // namespace
