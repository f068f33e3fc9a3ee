// The shell's choice of renderer for the web views from the web engine's flags, and the flags it adds.
#include <gtest/gtest.h>

#include "shell/shell.h"

namespace {

TEST(ShellRenderer, SoftwareDrawingIsReadFromWholeFlags) {
  struct Case {
    const char* flags;
    bool software;
  };
  const Case cases[] = {
      {"--disable-gpu", true},
      {"--no-sandbox --disable-gpu --lang=en", true},
      {"--disable-gpu-compositing", true},
      // Other flags that merely begin alike leave the GPU drawing.
      {"--disable-gpu-sandbox", false},
      {"--disable-gpu-shader-disk-cache", false},
      {"", false},
      {"--enable-gpu-rasterization", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::webEngineDrawsInSoftware(c.flags), c.software) << c.flags;
}

TEST(ShellRenderer, TheProgramsEngineFlagsJoinTheGivenOnesUnlessTheyChoseTheirOwn) {
  struct Case {
    const char* given;
    const char* result;
  };
  const Case cases[] = {
      {"", "--js-flags=--max-semi-space-size=1"},
      {"--disable-gpu", "--disable-gpu --js-flags=--max-semi-space-size=1"},
      {"--disable-gpu --js-flags=--expose-gc", "--disable-gpu --js-flags=--expose-gc"},
      {"--js-flags=--max-semi-space-size=8", "--js-flags=--max-semi-space-size=8"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::withProgramEngineFlags(c.given), c.result) << c.given;
}

}  // namespace
