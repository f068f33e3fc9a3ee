#pragma once
// The numeric pieces of the encoder and decoder, each on one thread: the session splits the work
// over its pool in pieces large enough to pay for the split and calls these on each piece.
// Matrix products go to OpenBLAS, which runs single-threaded inside those pieces.
#include <cstddef>

#include "speech/weights.h"

namespace speech::kernels {

// y (rows × layer.out) = x (rows × layer.in) · weightᵀ + bias, with row strides of the widths.
void linear(const float* x, int rows, const Linear& layer, float* y);

// The same for the outputs [begin, end) alone: y's columns begin … end - 1 of each row.
void linearColumns(const float* x, int rows, const Linear& layer, int begin, int end, float* y);

// Each row of x (rows × width) normalised (eps 1e-5), scaled and shifted into y.
void layerNorm(const float* x, int rows, int width, const Norm& norm, float* y);

// GELU in its erf form, in place.
void gelu(float* x, std::size_t count);

// y += x, element by element.
void add(float* y, const float* x, std::size_t count);

// Each of `rows` rows of `width` values (rows `stride` apart) replaced by its softmax.
void softmaxRows(float* x, int rows, int width, std::size_t stride);

}  // namespace speech::kernels
