/*
 * Checks the arithmetic and the address rules behind requests to a light bridge, without any
 * network. The conversions are held first against worked values, then against a floating-point
 * reference over their whole input range. The address tests show what is accepted as a host with a
 * port, and how ids become path segments of a request address.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "peers/hue/client.h"
#include "peers/hue/convert.h"

namespace {

using namespace hue;

// The bridge scales as the Part defines them: single precision, in the order written, rounded
// half away from zero, limited after rounding.
unsigned floatRule(float value, float limit) { return static_cast<unsigned>(std::min(std::round(value), limit)); }

TEST(HueConversions, WorkedValues) {
  struct Case {
    unsigned percent, saturation, brightness;
  };
  // At 25 % the saturation is 63.5, which rounds up to 64, and the brightness is 63.25 + 1 =
  // 64.25, so 64. Brightness starts at 1 even for 0 %. At 101 % both round to 257 and are cut to
  // 255.
  const Case percents[] = {{0, 0, 1},      {1, 3, 4},      {25, 64, 64},    {50, 127, 128},  {75, 191, 191},
                           {90, 229, 229}, {99, 251, 251}, {100, 254, 254}, {101, 255, 255}, {255, 255, 255}};
  for (const auto& c : percents) {
    EXPECT_EQ(saturationFromPercent(c.percent), c.saturation) << c.percent;
    EXPECT_EQ(brightnessFromPercent(c.percent), c.brightness) << c.percent;
  }
  // 90 degrees give 16383.75 and so 16384. Beyond 360 the value stays at the top and does not wrap
  // around.
  const std::pair<unsigned, unsigned> degrees[] = {{0, 0},       {1, 182},      {90, 16384},  {120, 21845},
                                                   {180, 32768}, {240, 43690},  {360, 65535}, {361, 65535},
                                                   {720, 65535}, {65535, 65535}};
  for (const auto& [deg, hue] : degrees) EXPECT_EQ(hueFromDegrees(deg), hue) << deg;

  // Brightness read back from the bridge, its low 8 bits already taken.
  const std::pair<unsigned, unsigned> bris[] = {{0, 0},    {1, 0},     {2, 1},     {127, 50}, {128, 50},
                                                {252, 99}, {253, 100}, {254, 100}, {255, 100}};
  for (const auto& [bri, percent] : bris) EXPECT_EQ(percentFromBrightness(bri), percent) << bri;
}

TEST(HueConversions, IntegerRoundingEqualsTheFloatRuleOverEveryInput) {
  // Covers the 16-bit range of degrees, then the 8-bit range of the others.
  for (unsigned d = 0; d <= 65535; ++d)
    ASSERT_EQ(hueFromDegrees(d), floatRule(static_cast<float>(d) / 360.0f * 65535.0f, 65535.0f)) << d;
  for (unsigned p = 0; p <= 255; ++p) {
    ASSERT_EQ(saturationFromPercent(p), floatRule(static_cast<float>(p) / 100.0f * 254.0f, 255.0f)) << p;
    ASSERT_EQ(brightnessFromPercent(p), floatRule(static_cast<float>(p) / 100.0f * 253.0f + 1.0f, 255.0f)) << p;
    ASSERT_EQ(percentFromBrightness(p), floatRule(static_cast<float>(p) / 254.0f * 100.0f, 255.0f)) << p;
  }
}

TEST(HueAddresses, OnlyAHostAndAnOptionalPortPass) {
  for (const char* good : {"192.168.1.20", "127.0.0.1:8080", "hue-bridge.local", "bridge", "[fe80::1]", "[::1]:80"})
    EXPECT_TRUE(checkBridgeAddress(good)) << good;
  // Ports run from 1 to 65535, an IPv6 address needs its brackets, and brackets around a name are
  // refused.
  for (const char* bad : {"", "10.0.0.5/api", "10.0.0.5?x=1", "10.0.0.5#top", "me@10.0.0.5", "10.0.0.5 ", "a b",
                          "10.0.0.5\t", "10.0.0.5:", "10.0.0.5:0", "10.0.0.5:65536", "10.0.0.5:80:80", "fe80::1",
                          "[fe80::1", "[bridge]", "bridge..local", "br%41dge", "http:"}) {
    auto checked = checkBridgeAddress(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().text, "Invalid bridge address \"" + std::string(bad) +
                                        "\": use an IP address or host name with an optional :port");
  }
}

TEST(HueAddresses, PathSegmentsAreEncodedWhole) {
  // A slash inside an id becomes %2F, so it cannot split the path.
  EXPECT_EQ(bridgeUrl("10.0.0.5:81", {"u-1", "lights", "a/b?c#d", "state"}).value(),
            "http://10.0.0.5:81/api/u-1/lights/a%2Fb%3Fc%23d/state");
  EXPECT_EQ(bridgeUrl("10.0.0.5", {"u", "scenes", "a b%"}).value(), "http://10.0.0.5/api/u/scenes/a%20b%25");
  // Percent-encoding leaves dots as they are, so a segment of two dots would still mean a step up
  // and is refused.
  EXPECT_EQ(bridgeUrl("10.0.0.5", {"u", "groups", "..", "action"}).error().text, R"(".." is not a valid id)");
  EXPECT_EQ(bridgeUrl("10.0.0.5", {}).value(), "http://10.0.0.5/api");
  // The address is checked here again, not just where it is entered.
  EXPECT_FALSE(bridgeUrl("10.0.0.5/x", {"u"}));
}

}  // namespace
