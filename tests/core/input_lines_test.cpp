// The line splitter the test processes read their standard input with: lines cut anywhere by the
// pipe come out whole and in order, a long line among many short ones too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/input_lines.h"

namespace {

using testing_support::LineBuffer;

std::vector<std::string> split(const std::string& input, std::size_t chunk) {
  LineBuffer buffer;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < input.size(); at += chunk)
    buffer.feed(std::string_view(input).substr(at, chunk), [&](const std::string& line) { lines.push_back(line); });
  return lines;
}

TEST(LineBuffer, ALongLineAndManyShortOnesComeOutWholeWhereverThePipeCutsThem) {
  const std::string big(8 << 20, 'x');
  std::string input = "first\n\n" + big + "\n";
  std::vector<std::string> expected = {"first", "", big};
  for (int i = 0; i < 200000; ++i) {
    expected.push_back("line " + std::to_string(i));
    input += expected.back() + "\n";
  }
  input += "no end yet";  // not a line until its '\n' comes

  for (std::size_t chunk : {std::size_t{1} << 16, std::size_t{4093}, input.size()}) {
    SCOPED_TRACE(chunk);
    const auto lines = split(input, chunk);
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_TRUE(lines == expected);
  }
  // Byte by byte, on a smaller input.
  EXPECT_EQ(split("a\nbc\n\nd", 1), (std::vector<std::string>{"a", "bc", ""}));
}

}  // namespace
