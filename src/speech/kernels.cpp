#include "speech/kernels.h"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace speech::kernels {
namespace {

// The hot loops are built for AVX2 too, chosen at load time where the processor has it.
#if defined(__x86_64__) && defined(__linux__)
#define SPEECH_VECTOR_CLONES __attribute__((target_clones("avx2,fma", "default")))
#else
#define SPEECH_VECTOR_CLONES
#endif

// Reductions in eight independent lanes: no float order to keep, so they vectorise.
constexpr int kLanes = 8;

inline float expApprox(float x) {
  // exp(x) = 2^n · exp(r) with |r| <= ln 2 / 2; exp(r) by Cephes' polynomial.
  // Ternaries rather than std::min and std::max: they map onto vector min and max instructions.
  x = x < -87.0f ? -87.0f : x;
  x = x > 88.0f ? 88.0f : x;
  constexpr float kRound = 12582912.0f;  // 1.5 · 2^23: adding it rounds to an integer
  const float n = (x * 1.44269504088896341f + kRound) - kRound;
  const float r = x - n * 0.693359375f - n * -2.12194440e-4f;
  float p = 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  p = p * r * r + r + 1.0f;
  const auto scale = std::bit_cast<float>(static_cast<std::int32_t>((static_cast<std::int32_t>(n) + 127) << 23));
  return p * scale;
}

inline float erfApprox(float x) {
  // Abramowitz and Stegun 7.1.26: absolute error below 1.5e-7.
  const float a = std::abs(x);
  const float t = 1.0f / (1.0f + 0.3275911f * a);
  float p = 1.061405429f;
  p = p * t - 1.453152027f;
  p = p * t + 1.421413741f;
  p = p * t - 0.284496736f;
  p = p * t + 0.254829592f;
  const float y = 1.0f - p * t * expApprox(-a * a);
  return std::copysign(y, x);
}

SPEECH_VECTOR_CLONES void geluSpan(float* x, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) x[i] = 0.5f * x[i] * (1.0f + erfApprox(x[i] * 0.70710678118654752f));
}

SPEECH_VECTOR_CLONES void softmaxRow(float* row, int width) {
  float peaks[kLanes], sums[kLanes];
  std::fill_n(peaks, kLanes, row[0]);
  int i = 0;
  for (; i + kLanes <= width; i += kLanes)
    for (int l = 0; l < kLanes; ++l) peaks[l] = std::max(peaks[l], row[i + l]);
  float peak = *std::max_element(peaks, peaks + kLanes);
  for (; i < width; ++i) peak = std::max(peak, row[i]);
  for (i = 0; i < width; ++i) row[i] = expApprox(row[i] - peak);
  std::fill_n(sums, kLanes, 0.0f);
  for (i = 0; i + kLanes <= width; i += kLanes)
    for (int l = 0; l < kLanes; ++l) sums[l] += row[i + l];
  float sum = 0.0f;
  for (float s : sums) sum += s;
  for (; i < width; ++i) sum += row[i];
  const float inverse = 1.0f / sum;
  for (i = 0; i < width; ++i) row[i] *= inverse;
}

}  // namespace

void linear(const float* x, int rows, const Linear& layer, float* y) { linearColumns(x, rows, layer, 0, layer.out, y); }

void linearColumns(const float* x, int rows, const Linear& layer, int begin, int end, float* y) {
  const int count = end - begin;
  const float* weight = layer.weight + static_cast<std::size_t>(begin) * layer.in;
  if (layer.bias) {
    for (int r = 0; r < rows; ++r)
      std::copy_n(layer.bias + begin, count, y + static_cast<std::size_t>(r) * layer.out + begin);
  }
  const float beta = layer.bias ? 1.0f : 0.0f;
  if (rows == 1) {
    cblas_sgemv(CblasRowMajor, CblasNoTrans, count, layer.in, 1.0f, weight, layer.in, x, 1, beta, y + begin, 1);
  } else {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, count, layer.in, 1.0f, x, layer.in, weight, layer.in,
                beta, y + begin, layer.out);
  }
}

void layerNorm(const float* x, int rows, int width, const Norm& norm, float* y) {
  for (int r = 0; r < rows; ++r) {
    const float* in = x + static_cast<std::size_t>(r) * width;
    float* out = y + static_cast<std::size_t>(r) * width;
    float sum = 0.0f;
    for (int i = 0; i < width; ++i) sum += in[i];
    const float mean = sum / static_cast<float>(width);
    float squares = 0.0f;
    for (int i = 0; i < width; ++i) squares += (in[i] - mean) * (in[i] - mean);
    const float scale = 1.0f / std::sqrt(squares / static_cast<float>(width) + 1e-5f);
    for (int i = 0; i < width; ++i) out[i] = (in[i] - mean) * scale * norm.weight[i] + norm.bias[i];
  }
}

void gelu(float* x, std::size_t count) { geluSpan(x, count); }

void add(float* y, const float* x, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) y[i] += x[i];
}

void softmaxRows(float* x, int rows, int width, std::size_t stride) {
  for (int r = 0; r < rows; ++r) softmaxRow(x + static_cast<std::size_t>(r) * stride, width);
}

}  // namespace speech::kernels
