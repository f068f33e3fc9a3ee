#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/logging.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  core::initLogging();
  return RUN_ALL_TESTS();
}
