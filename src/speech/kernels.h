#pragma once
// The numeric pieces of the encoder and decoder. Matrix products go to OpenBLAS; the element-wise
// work is split over the runtime's thread pool where there is enough of it to pay for the split.
#include <cstddef>

#include "speech/thread_pool.h"
#include "speech/weights.h"

namespace speech::kernels {

// y (rows × layer.out) = x (rows × layer.in) · weightᵀ + bias, with row strides of the widths.
void linear(const float* x, int rows, const Linear& layer, float* y);

// Each row of x (rows × width) normalised (eps 1e-5), scaled and shifted into y.
void layerNorm(ThreadPool& pool, const float* x, int rows, int width, const Norm& norm, float* y);

// GELU in its erf form, in place.
void gelu(ThreadPool& pool, float* x, std::size_t count);

// y += x, element by element.
void add(ThreadPool& pool, float* y, const float* x, std::size_t count);

// Each of `rows` rows of `width` values (rows `stride` apart) replaced by its softmax.
void softmaxRows(ThreadPool& pool, float* x, int rows, int width, std::size_t stride);

}  // namespace speech::kernels
