#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "speech/kernels.h"
#include "speech/safetensors.h"

namespace {

// An IEEE half of a float in [-2, 2], rounded down in its mantissa: exact enough for a test.
std::uint16_t toHalf(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const int exponent = static_cast<int>((bits >> 23) & 0xffu) - 127 + 15;
  if (exponent <= 0) return static_cast<std::uint16_t>(sign);
  return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | ((bits >> 13) & 0x3ffu));
}

// Products with F16 and with F32 weights against a float64 product of the same values: on the
// processor's own path and on the portable one, for row counts around the kernels' blocks of four
// (five rows of F32 weights go to OpenBLAS), widths with and without a tail of fewer than eight,
// slices of the outputs and with and without a bias.
TEST(Kernels, WeightProductsMatchAFloat64Product) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> draw(-1.0f, 1.0f);
  for (int in : {64, 384, 61}) {
    for (int rows : {1, 2, 3, 4, 5}) {
      for (bool withBias : {true, false}) {
        const int out = 37;
        std::vector<std::uint16_t> half(static_cast<std::size_t>(out) * in);
        for (auto& h : half) h = toHalf(draw(random));
        std::vector<float> wide(half.size());
        for (std::size_t i = 0; i < half.size(); ++i) wide[i] = speech::halfToFloat(half[i]);
        std::vector<float> bias(out), x(static_cast<std::size_t>(rows) * in);
        for (auto& b : bias) b = draw(random);
        for (auto& v : x) v = draw(random);
        const float* b = withBias ? bias.data() : nullptr;
        const speech::Linear halfLayer{nullptr, half.data(), b, out, in}, wideLayer{wide.data(), nullptr, b, out, in};
        const int begin = 3, end = 30;  // a slice, as the pool hands out
        for (const speech::Linear* layer : {&halfLayer, &wideLayer}) {
          for (int portable = 0; portable < 2; ++portable) {
            SCOPED_TRACE("in " + std::to_string(in) + ", rows " + std::to_string(rows) + (withBias ? ", bias" : "") +
                         (layer->half ? ", F16" : ", F32") + (portable ? ", portable" : ", native"));
            std::vector<float> y(static_cast<std::size_t>(rows) * out, -99.0f);
            if (portable) speech::kernels::linearColumnsPortable(x.data(), rows, *layer, begin, end, y.data());
            else speech::kernels::linearColumns(x.data(), rows, *layer, begin, end, y.data());
            for (int r = 0; r < rows; ++r) {
              for (int o = 0; o < out; ++o) {
                const float got = y[static_cast<std::size_t>(r) * out + o];
                if (o < begin || o >= end) {
                  EXPECT_EQ(got, -99.0f) << "output " << o << " outside the slice was written";
                  continue;
                }
                double expected = withBias ? bias[o] : 0.0;
                for (int i = 0; i < in; ++i)
                  expected += static_cast<double>(x[static_cast<std::size_t>(r) * in + i]) *
                              wide[static_cast<std::size_t>(o) * in + i];
                EXPECT_NEAR(got, expected, 1e-5 * in) << "row " << r << ", output " << o;
              }
            }
          }
        }
      }
    }
  }
}

TEST(Kernels, WidenedHalvesAreExact) {
  // Normal, subnormal, signed zero, infinity, and a count with a tail past the vector width.
  const std::vector<std::uint16_t> half{0x3c00, 0xc000, 0x0001, 0x03ff, 0x8000, 0x7c00,
                                        0x7bff, 0x3555, 0xfbff, 0x0400, 0x3800};
  std::vector<float> out(half.size());
  speech::kernels::widen(half.data(), half.size(), out.data());
  for (std::size_t i = 0; i < half.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(speech::halfToFloat(half[i])))
        << "half " << std::hex << half[i];
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[2], std::ldexp(1.0f, -24));
  EXPECT_EQ(out[6], 65504.0f);
}

}  // namespace
