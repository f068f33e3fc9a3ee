// Standard output written by the console thread: printed lines and log records keep their order,
// and everything is written out by the time the thread ends.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/console.h"
#include "core/logging.h"

namespace {

TEST(ConsoleThread, WritesEveryLineInOrderByItsEnd) {
  core::initLogging();
  const auto log = core::log("console-test");
  testing::internal::CaptureStdout();
  {
    const core::ConsoleThread console;
    for (int i = 0; i < 5000; ++i) {
      core::say("line " + std::to_string(i));
      if (i % 1000 == 0) log->info("record {}", i);
    }
  }
  const std::string out = testing::internal::GetCapturedStdout();

  std::istringstream lines(out);
  std::string line;
  int next = 0;
  int records = 0;
  while (std::getline(lines, line)) {
    if (line.find("console-test: record ") != std::string::npos) {
      // A record comes right after the line of its turn.
      EXPECT_EQ(line.substr(line.find("record ") + 7), std::to_string(next - 1));
      ++records;
      continue;
    }
    ASSERT_EQ(line, "line " + std::to_string(next));
    ++next;
  }
  EXPECT_EQ(next, 5000);
  EXPECT_EQ(records, 5);
}

TEST(ConsoleThread, WithoutOneEveryLineIsWrittenAtOnce) {
  testing::internal::CaptureStdout();
  core::say("at once");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "at once\n");
}

}  // namespace
