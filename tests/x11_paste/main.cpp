// The paste tests need the windowed application (the clipboard is a GUI service) on a real X
// display, so they run in a program of their own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include "core/logging.h"
#include "platform/secrets.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QCoreApplication> app;
  if (const char* display = std::getenv("DISPLAY"); display && *display) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  core::initLogging();
  secrets::install(std::make_shared<secrets::MemoryStore>());
  return RUN_ALL_TESTS();
}
