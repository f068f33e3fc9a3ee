#include "speech/kernels.h"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define SPEECH_HALF_VECTORS 1
#endif

#include "speech/safetensors.h"

namespace speech::kernels {
namespace {

// The hot loops are built for AVX2 too, chosen at load time where the processor has it. Not under
// the thread checker: the choice is made while the program is being relocated, before the checker's
// runtime is up, and the checker's hooks in the chooser would crash the program then.
#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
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

SPEECH_VECTOR_CLONES void attendSpan(const float* query, const float* keys, const float* values, std::size_t stride,
                                     int begin, int end, int heads, int headWidth, float scale, float* scores,
                                     float* out, float* peaks, float* sums) {
  const int n = end - begin;
  for (int j = 0; j < n; ++j) {
    const float* key = keys + static_cast<std::size_t>(begin + j) * stride;
    for (int h = 0; h < heads; ++h) {
      const float* q = query + static_cast<std::size_t>(h) * headWidth;
      const float* k = key + static_cast<std::size_t>(h) * headWidth;
      float lanes[kLanes] = {};
      int i = 0;
      for (; i + kLanes <= headWidth; i += kLanes)
        for (int l = 0; l < kLanes; ++l) lanes[l] += q[i + l] * k[i + l];
      float dot = 0.0f;
      for (float lane : lanes) dot += lane;
      for (; i < headWidth; ++i) dot += q[i] * k[i];
      scores[static_cast<std::size_t>(h) * n + j] = dot * scale;
    }
  }
  for (int h = 0; h < heads; ++h) {
    float* row = scores + static_cast<std::size_t>(h) * n;
    float peak = row[0];
    for (int j = 1; j < n; ++j) peak = row[j] > peak ? row[j] : peak;
    float sum = 0.0f;
    for (int j = 0; j < n; ++j) {
      row[j] = expApprox(row[j] - peak);
      sum += row[j];
    }
    peaks[h] = peak;
    sums[h] = sum;
  }
  const int width = heads * headWidth;
  std::fill_n(out, width, 0.0f);
  for (int j = 0; j < n; ++j) {
    const float* value = values + static_cast<std::size_t>(begin + j) * stride;
    for (int h = 0; h < heads; ++h) {
      const float p = scores[static_cast<std::size_t>(h) * n + j];
      float* o = out + static_cast<std::size_t>(h) * headWidth;
      const float* v = value + static_cast<std::size_t>(h) * headWidth;
      for (int i = 0; i < headWidth; ++i) o[i] += p * v[i];
    }
  }
}

#if SPEECH_HALF_VECTORS
// The few-row products on AVX2, for F32 weights and for F16 ones (eight halves at a time widened
// by F16C): multiplied in with FMA, so each weight is read once, at its own width, for every row
// of x. One target for both: every processor with AVX2 and FMA has F16C as well.
#define SPEECH_VECTOR_TARGET __attribute__((target("avx2,fma,f16c")))

bool haveVectors() {
  static const bool have =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
  return have;
}

SPEECH_VECTOR_TARGET inline float sum8(__m256 v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_movehdup_ps(s));
  return _mm_cvtss_f32(s);
}

// Eight weights, or one, as 32-bit floats, from either precision.
SPEECH_VECTOR_TARGET inline __m256 load8(const float* p) { return _mm256_loadu_ps(p); }
SPEECH_VECTOR_TARGET inline __m256 load8(const std::uint16_t* p) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
SPEECH_VECTOR_TARGET inline float load1(const float* p) { return *p; }
SPEECH_VECTOR_TARGET inline float load1(const std::uint16_t* p) { return _cvtsh_ss(*p); }

// Rows x[0, R) (R × in) against weight rows [column, column + C): R × C independent sums, so that
// the multiplies of one weight load overlap.
template <int R, int C, class W>
SPEECH_VECTOR_TARGET inline void block(const float* x, int in, const W* w, const float* bias, int column, float* y,
                                       int ldy) {
  __m256 acc[R][C];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) acc[r][c] = _mm256_setzero_ps();
  const W* row = w + static_cast<std::size_t>(column) * in;
  int i = 0;
  for (; i + 8 <= in; i += 8) {
    __m256 weights[C];
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) weights[c] = load8(row + static_cast<std::size_t>(c) * in + i);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const __m256 xs = _mm256_loadu_ps(x + static_cast<std::size_t>(r) * in + i);
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) acc[r][c] = _mm256_fmadd_ps(weights[c], xs, acc[r][c]);
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) {
      float sum = sum8(acc[r][c]);
      for (int j = i; j < in; ++j)
        sum += x[static_cast<std::size_t>(r) * in + j] * load1(row + static_cast<std::size_t>(c) * in + j);
      y[static_cast<std::size_t>(r) * ldy + column + c] = sum + (bias ? bias[column + c] : 0.0f);
    }
  }
}

// One row of x against weight rows [begin, end), one weight row after another so that the weights
// are read as one stream; four sums a row, so that the multiplies overlap.
template <class W>
SPEECH_VECTOR_TARGET void columnsOneRow(const float* x, int in, const W* w, const float* bias, int begin, int end,
                                        float* y) {
  for (int column = begin; column < end; ++column) {
    const W* row = w + static_cast<std::size_t>(column) * in;
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    int i = 0;
    for (; i + 32 <= in; i += 32) {
      a0 = _mm256_fmadd_ps(load8(row + i), _mm256_loadu_ps(x + i), a0);
      a1 = _mm256_fmadd_ps(load8(row + i + 8), _mm256_loadu_ps(x + i + 8), a1);
      a2 = _mm256_fmadd_ps(load8(row + i + 16), _mm256_loadu_ps(x + i + 16), a2);
      a3 = _mm256_fmadd_ps(load8(row + i + 24), _mm256_loadu_ps(x + i + 24), a3);
    }
    for (; i + 8 <= in; i += 8) a0 = _mm256_fmadd_ps(load8(row + i), _mm256_loadu_ps(x + i), a0);
    float sum = sum8(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)));
    for (; i < in; ++i) sum += x[i] * load1(row + i);
    y[column] = sum + (bias ? bias[column] : 0.0f);
  }
}

template <int R, int C, class W>
SPEECH_VECTOR_TARGET void columns(const float* x, int in, int out, const W* w, const float* bias, int begin, int end,
                                  float* y) {
  int column = begin;
  for (; column + C <= end; column += C) block<R, C>(x, in, w, bias, column, y, out);
  for (; column < end; ++column) block<R, 1>(x, in, w, bias, column, y, out);
}

template <class W>
SPEECH_VECTOR_TARGET void productsVector(const float* x, int rows, int in, int out, const W* w, const float* bias,
                                         int begin, int end, float* y) {
  // Four rows of x at a time (a step's prompt is at most four), each weight read once per four.
  for (int r = 0; r < rows;) {
    const float* xr = x + static_cast<std::size_t>(r) * in;
    float* yr = y + static_cast<std::size_t>(r) * out;
    switch (std::min(rows - r, 4)) {
      case 1:
        columnsOneRow(xr, in, w, bias, begin, end, yr), r += 1;
        break;
      case 2:
        columns<2, 4>(xr, in, out, w, bias, begin, end, yr), r += 2;
        break;
      case 3:
        columns<3, 2>(xr, in, out, w, bias, begin, end, yr), r += 3;
        break;
      default:
        columns<4, 2>(xr, in, out, w, bias, begin, end, yr), r += 4;
        break;
    }
  }
}

void linearColumnsVector(const float* x, int rows, const Linear& layer, int begin, int end, float* y) {
  if (layer.half) productsVector(x, rows, layer.in, layer.out, layer.half, layer.bias, begin, end, y);
  else productsVector(x, rows, layer.in, layer.out, layer.weight, layer.bias, begin, end, y);
}

SPEECH_VECTOR_TARGET void widenVector(const std::uint16_t* half, std::size_t count, float* out) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) _mm256_storeu_ps(out + i, load8(half + i));
  for (; i < count; ++i) out[i] = _cvtsh_ss(half[i]);
}
#else
bool haveVectors() { return false; }
void linearColumnsVector(const float*, int, const Linear&, int, int, float*) {}
void widenVector(const std::uint16_t*, std::size_t, float*) {}
#endif

void widenPlain(const std::uint16_t* half, std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = halfToFloat(half[i]);
}

}  // namespace

// Without the vector instructions: F16 weights a row at a time widened, then its dot products;
// F32 weights as they are, by OpenBLAS.
void linearColumnsPortable(const float* x, int rows, const Linear& layer, int begin, int end, float* y) {
  if (layer.half) {
    thread_local std::vector<float> row;
    row.resize(static_cast<std::size_t>(layer.in));
    for (int column = begin; column < end; ++column) {
      widenPlain(layer.half + static_cast<std::size_t>(column) * layer.in, row.size(), row.data());
      for (int r = 0; r < rows; ++r)
        y[static_cast<std::size_t>(r) * layer.out + column] =
            cblas_sdot(layer.in, x + static_cast<std::size_t>(r) * layer.in, 1, row.data(), 1) +
            (layer.bias ? layer.bias[column] : 0.0f);
    }
    return;
  }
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

void widen(const std::uint16_t* half, std::size_t count, float* out) {
  if (haveVectors()) widenVector(half, count, out);
  else widenPlain(half, count, out);
}

void linear(const float* x, int rows, const Linear& layer, float* y) { linearColumns(x, rows, layer, 0, layer.out, y); }

void linearColumns(const float* x, int rows, const Linear& layer, int begin, int end, float* y) {
  // F32 weights of many rows go to OpenBLAS, whose blocked products reuse each weight across rows.
  if (haveVectors() && (layer.half || rows <= kFewRows)) linearColumnsVector(x, rows, layer, begin, end, y);
  else linearColumnsPortable(x, rows, layer, begin, end, y);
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

void addRows(float* y, const Linear& table, std::size_t first, std::size_t rows) {
  const std::size_t width = static_cast<std::size_t>(table.in), count = rows * width;
  if (!table.half) return add(y, table.weight + first * width, count);
  // A few thousand values at a time, widened on the stack.
  constexpr std::size_t kPiece = 2048;
  float wide[kPiece];
  for (std::size_t at = 0; at < count; at += kPiece) {
    const std::size_t n = std::min(kPiece, count - at);
    widen(table.half + first * width + at, n, wide);
    add(y + at, wide, n);
  }
}

void attendPart(const float* query, const float* keys, const float* values, std::size_t stride, int begin, int end,
                int heads, int headWidth, float scale, float* scores, float* out, float* peaks, float* sums) {
  attendSpan(query, keys, values, stride, begin, end, heads, headWidth, scale, scores, out, peaks, sums);
}

void softmaxRows(float* x, int rows, int width, std::size_t stride) {
  for (int r = 0; r < rows; ++r) softmaxRow(x + static_cast<std::size_t>(r) * stride, width);
}

}  // namespace speech::kernels
