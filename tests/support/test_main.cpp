#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/logging.h"
#include "platform/secrets.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  core::initLogging();
  // Tests never reach the user's real credential store; the keyring test installs it itself.
  secrets::install(std::make_shared<secrets::MemoryStore>());
  return RUN_ALL_TESTS();
}
