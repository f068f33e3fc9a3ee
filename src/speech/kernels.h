#pragma once
// The numeric pieces of the encoder and decoder, each on one thread: the session splits the work
// over its pool in pieces large enough to pay for the split and calls these on each piece.
// Products of many rows with F32 weights go to OpenBLAS, which runs single-threaded inside those
// pieces; products with F16 weights, and the decoder steps' products of a few rows, are our own:
// each weight streamed once (AVX2, FMA and F16C where the processor has them, checked at run
// time, else plain loops and OpenBLAS).
#include <cstddef>
#include <cstdint>

#include "speech/weights.h"

namespace speech::kernels {

// The most rows of x a product streams its F32 weights for (a decoder step's prompt at most).
constexpr int kFewRows = 4;

// y (rows × layer.out) = x (rows × layer.in) · weightᵀ + bias, with row strides of the widths.
// F16 weights are read as they are and widened in registers: meant for a few rows (a decoder
// step); many rows of a product pay for a widened copy of the weights first (`widen`).
void linear(const float* x, int rows, const Linear& layer, float* y);

// The same for the outputs [begin, end) alone: y's columns begin … end - 1 of each row.
void linearColumns(const float* x, int rows, const Linear& layer, int begin, int end, float* y);

// linearColumns as a processor without AVX2, FMA and F16C runs it.
void linearColumnsPortable(const float* x, int rows, const Linear& layer, int begin, int end, float* y);

// `count` F16 values as 32-bit floats.
void widen(const std::uint16_t* half, std::size_t count, float* out);

// Each row of x (rows × width) normalised (eps 1e-5), scaled and shifted into y.
void layerNorm(const float* x, int rows, int width, const Norm& norm, float* y);

// GELU in its erf form, in place.
void gelu(float* x, std::size_t count);

// y += x, element by element.
void add(float* y, const float* x, std::size_t count);

// y += rows [first, first + rows) of a table (`table.in` values a row), in its own precision.
void addRows(float* y, const Linear& table, std::size_t first, std::size_t rows);

// One query row's attention over keys [begin, end) for every head at once, each key and value
// row (`stride` apart, heads side by side) read once. The softmax is over those keys alone, left
// unnormalised: per head h, peaks[h] is the largest score, sums[h] the sum of e^(score - peak),
// and out's head h the sum of e^(score - peak) · value. `scores` holds heads × (end - begin).
void attendPart(const float* query, const float* keys, const float* values, std::size_t stride, int begin, int end,
                int heads, int headWidth, float scale, float* scores, float* out, float* peaks, float* sums);

// Each of `rows` rows of `width` values (rows `stride` apart) replaced by its softmax.
void softmaxRows(float* x, int rows, int width, std::size_t stride);

}  // namespace speech::kernels
