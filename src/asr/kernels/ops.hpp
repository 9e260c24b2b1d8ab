#pragma once
// Row-wise building blocks of the encoder and decoder, run across the pool's threads.

#include <cstdint>
#include <span>
#include <vector>

#include "asr/kernels/gemm/gemm.hpp"
#include "asr/kernels/gemm/int_gemm.hpp"
#include "asr/kernels/int_products.hpp"
#include "asr/model/model.hpp"
#include "asr/thread_pool.hpp"

namespace corva::asr {

// Grows v to at least n elements; buffers here only grow, so later calls reuse them.
template <class T>
void grow(std::vector<T>& v, std::int64_t n) {
  if (static_cast<std::int64_t>(v.size()) < n) v.resize(static_cast<std::size_t>(n));
}

// How products with block-type weights (q4_0 … q8_0) are computed: on integers with the activations
// quantized to 8 bits, or with the weights decoded to floats (the reference the integer form is
// measured against). f32 and f16 weights are always multiplied in floats.
enum class BlockProducts { Integer, Float };

// Reusable buffers of the products; they only grow.
struct Scratch {
  gemm::PackedB packed;             // one column slab of a weight, decoded into the kernels' panels
  std::vector<float> x_block_sums;  // Σx per 32-element block of the few activation rows of a dot-product linear
  Q8Buffer q8;                      // the activation rows in 8-bit blocks, for the integer products
  gemm::IntPackedB int_packed;      // a weight's integer panels
  BlockProducts block_products = BlockProducts::Integer;
};

enum class Activation { None, Gelu };

// y[n × rows] = x[n × cols] · Wᵀ + bias (bias may be empty); with `accumulate`, added to y; then the activation.
// Few rows use fused dot products on the stored weights, many rows the packed sgemm, which decodes W slab by
// slab into its panels (never a full f32 copy).
void linear(const Weight& w, const float* x, std::int64_t n, const std::vector<float>& bias, float* y, bool accumulate,
            Scratch& scratch, ThreadPool& pool, Activation activation = Activation::None);

// One product of `linear_together`: y (n × weight.rows) = x · weightᵀ + bias (bias may be empty).
struct LinearPart {
  const Weight* weight;
  const std::vector<float>* bias;
  float* y;
};

// The products of one input with several weights of the same width (a layer's query, key and value),
// each as `linear` computes it alone; for a few rows they share one parallel loop.
void linear_together(std::span<const LinearPart> parts, const float* x, std::int64_t n, Scratch& scratch,
                     ThreadPool& pool);

// Layer norm of n rows of width d (biased variance, ε = 1e-5), from x into y.
void layer_norm(const LayerNorm& ln, const float* x, std::int64_t n, std::int64_t d, float* y, ThreadPool& pool);

// 0.5·x·(1 + tanh(√(2/π)·(x + 0.044715·x³))) in place.
void gelu(float* x, std::int64_t n, ThreadPool& pool);
float gelu(float x);

// In-place softmax of one row, max subtracted.
void softmax(float* x, std::int64_t n);

// Number of rows from which `linear` switches to sgemm.
constexpr std::int64_t kGemmMinRows = 16;

}  // namespace corva::asr
