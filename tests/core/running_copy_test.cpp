#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <future>

#include "core/async.h"
#include "core/folders.h"
#include "shell/running_copy.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// A later start, on a thread of its own as in a process of its own: it blocks while it waits for
// the answer, which the running copy gives on this thread's event loop.
bool callFromALaterStart(const fs::path& folder) {
  QEventLoop loop;
  auto later = std::async(std::launch::async, [&] {
    const bool reached = shell::RunningCopy::callForward(folder);
    core::post([&loop] { loop.quit(); });
    return reached;
  });
  QTimer::singleShot(std::chrono::seconds(20), &loop, [&loop] { loop.quit(); });
  loop.exec();
  return later.get();
}

TEST(RunningCopy, OneCopyHoldsTheLockAndALaterStartCallsItForward) {
  testing_support::TempHome home;
  const auto folder = core::folders::appSupport();
  auto first = shell::RunningCopy::claim(folder);
  ASSERT_TRUE(first && *first) << (first ? "" : first.error().text);
  auto second = shell::RunningCopy::claim(folder);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, nullptr) << "the lock is taken";

  // A call before the window exists is answered once it does.
  EXPECT_TRUE(callFromALaterStart(folder));
  int forward = 0;
  (*first)->onCallForward([&forward] { ++forward; });
  EXPECT_EQ(forward, 1);
  EXPECT_TRUE(callFromALaterStart(folder));
  EXPECT_EQ(forward, 2);

  // Once the running copy ends, the next start takes the lock, and a socket left behind is no
  // obstacle.
  first->reset();
  testing_support::put(folder / "corvuline.sock", "left over");
  auto next = shell::RunningCopy::claim(folder);
  ASSERT_TRUE(next && *next);
  (*next)->onCallForward([&forward] { ++forward; });
  EXPECT_TRUE(callFromALaterStart(folder));
  EXPECT_EQ(forward, 3);
}

}  // namespace
