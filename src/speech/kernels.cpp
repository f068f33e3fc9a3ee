#include "speech/kernels.h"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace speech::kernels {
namespace {

// Below this many values a split over the pool costs more than it saves.
constexpr std::size_t kGrain = 16384;

std::size_t rowGrain(int width) { return std::max<std::size_t>(1, kGrain / static_cast<std::size_t>(width)); }

}  // namespace

float fastExp(float x) {
  // exp(x) = 2^n · exp(r) with |r| <= ln 2 / 2; exp(r) by Cephes' polynomial.
  x = std::min(std::max(x, -87.0f), 88.0f);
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

float fastErf(float x) {
  // Abramowitz and Stegun 7.1.26: absolute error below 1.5e-7.
  const float a = std::abs(x);
  const float t = 1.0f / (1.0f + 0.3275911f * a);
  float p = 1.061405429f;
  p = p * t - 1.453152027f;
  p = p * t + 1.421413741f;
  p = p * t - 0.284496736f;
  p = p * t + 0.254829592f;
  const float y = 1.0f - p * t * fastExp(-a * a);
  return std::copysign(y, x);
}

void linear(const float* x, int rows, const Linear& layer, float* y) {
  if (layer.bias) {
    for (int r = 0; r < rows; ++r) std::copy_n(layer.bias, layer.out, y + static_cast<std::size_t>(r) * layer.out);
  }
  const float beta = layer.bias ? 1.0f : 0.0f;
  if (rows == 1) {
    cblas_sgemv(CblasRowMajor, CblasNoTrans, layer.out, layer.in, 1.0f, layer.weight, layer.in, x, 1, beta, y, 1);
  } else {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, layer.out, layer.in, 1.0f, x, layer.in, layer.weight,
                layer.in, beta, y, layer.out);
  }
}

void layerNorm(ThreadPool& pool, const float* x, int rows, int width, const Norm& norm, float* y) {
  pool.parallelFor(static_cast<std::size_t>(rows), rowGrain(width), [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) {
      const float* in = x + r * width;
      float* out = y + r * width;
      float sum = 0.0f;
      for (int i = 0; i < width; ++i) sum += in[i];
      const float mean = sum / static_cast<float>(width);
      float squares = 0.0f;
      for (int i = 0; i < width; ++i) squares += (in[i] - mean) * (in[i] - mean);
      const float scale = 1.0f / std::sqrt(squares / static_cast<float>(width) + 1e-5f);
      for (int i = 0; i < width; ++i) out[i] = (in[i] - mean) * scale * norm.weight[i] + norm.bias[i];
    }
  });
}

void gelu(ThreadPool& pool, float* x, std::size_t count) {
  pool.parallelFor(count, kGrain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) x[i] = 0.5f * x[i] * (1.0f + fastErf(x[i] * 0.70710678118654752f));
  });
}

void add(ThreadPool& pool, float* y, const float* x, std::size_t count) {
  pool.parallelFor(count, kGrain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) y[i] += x[i];
  });
}

void softmaxRows(ThreadPool& pool, float* x, int rows, int width, std::size_t stride) {
  pool.parallelFor(static_cast<std::size_t>(rows), rowGrain(width), [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) {
      float* row = x + r * stride;
      float peak = row[0];
      for (int i = 1; i < width; ++i) peak = std::max(peak, row[i]);
      float sum = 0.0f;
      for (int i = 0; i < width; ++i) {
        row[i] = fastExp(row[i] - peak);
        sum += row[i];
      }
      const float inverse = 1.0f / sum;
      for (int i = 0; i < width; ++i) row[i] *= inverse;
    }
  });
}

}  // namespace speech::kernels
