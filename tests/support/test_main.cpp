#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/logging.h"
#include "platform/secrets.h"
#include "support/x11_grabber.h"

namespace {

// What a test left queued on the event loop (a reader's resume after its socket closed, an object
// handed to deleteLater, the end of a file write on a worker) runs once the test has ended, so that
// nothing it started is left half-way for the next test or for the end of the process.
class DrainEventLoop : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    // Two seconds at most for the workers in all: a worker that never ends holds up no more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int round = 0; round < 20; ++round) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      QThreadPool::globalInstance()->waitForDone(static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  core::initLogging();
  // Tests never reach the user's real credential store; the keyring test installs it itself.
  secrets::install(std::make_shared<secrets::MemoryStore>());
  // Keeps the test command's X server from resetting between tests that each open and close it.
  const auto x11 = testing_support::X11ServerHold::open();
  ::testing::UnitTest::GetInstance()->listeners().Append(new DrainEventLoop);
  return RUN_ALL_TESTS();
}
