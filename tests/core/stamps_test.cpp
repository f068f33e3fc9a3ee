// Time stamps in RFC 3339, as records keep them.
#include <gtest/gtest.h>

#include "core/stamps.h"

namespace {

TEST(Stamps, TheFractionTakesTheFewestOfThreeSixOrNineDigits) {
  using namespace std::chrono;
  // A default time_point is 1970-01-01 00:00 UTC, so each offset below is the whole input.
  const system_clock::time_point epoch{};
  struct Case {
    nanoseconds after;
    const char* expected;
  };
  // 120ms keeps its trailing zero as .120, while 1000ns needs six digits and 1ns nine. Before the
  // epoch the second rounds down: -500ms is 23:59:59 plus .500, not minus a half.
  const Case cases[] = {
      {0ns, "1970-01-01T00:00:00+00:00"},
      {1500ms, "1970-01-01T00:00:01.500+00:00"},
      {120ms, "1970-01-01T00:00:00.120+00:00"},
      {123456us, "1970-01-01T00:00:00.123456+00:00"},
      {1ns, "1970-01-01T00:00:00.000000001+00:00"},
      {1000ns, "1970-01-01T00:00:00.000001+00:00"},
      {seconds(1765800453) + 7ms, "2025-12-15T12:07:33.007+00:00"},
      {-500ms, "1969-12-31T23:59:59.500+00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(core::rfc3339(epoch + duration_cast<system_clock::duration>(c.after)), c.expected) << c.after.count();
}

}  // namespace
