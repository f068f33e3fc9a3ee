#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/logging.h"
#include "platform/secrets.h"
#include "support/x11_grabber.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  core::initLogging();
  // Tests never reach the user's real credential store; the keyring test installs it itself.
  secrets::install(std::make_shared<secrets::MemoryStore>());
  // Keeps the test command's X server from resetting between tests that each open and close it.
  const auto x11 = testing_support::X11ServerHold::open();
  return RUN_ALL_TESTS();
}
