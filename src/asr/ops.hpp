#pragma once
// Row-wise building blocks of the encoder and decoder, run across the pool's threads.

#include <cstdint>
#include <vector>

#include "asr/model.hpp"
#include "asr/thread_pool.hpp"

namespace corva::asr {

// Reusable buffers of the products; they only grow.
struct Scratch {
  std::vector<float> weight;  // one dequantized matrix
};

// y[n × rows] = x[n × cols] · Wᵀ + bias (bias may be empty); with `accumulate`, added to y.
// Few rows use fused dot products on the stored weights, many rows dequantize W once and use sgemm.
void linear(const Weight& w, const float* x, std::int64_t n, const std::vector<float>& bias, float* y, bool accumulate,
            Scratch& scratch, ThreadPool& pool);

// Layer norm of n rows of width d (biased variance, ε = 1e-5), from x into y.
void layer_norm(const LayerNorm& ln, const float* x, std::int64_t n, std::int64_t d, float* y, ThreadPool& pool);

// 0.5·x·(1 + tanh(√(2/π)·(x + 0.044715·x³))) in place.
void gelu(float* x, std::int64_t n, ThreadPool& pool);
float gelu(float x);

// In-place softmax of one row, max subtracted, sum in double.
void softmax(float* x, std::int64_t n);

// Number of rows from which `linear` switches to sgemm.
constexpr std::int64_t kGemmMinRows = 16;

// The engine splits products across its own threads; each BLAS call runs on the calling thread.
void use_single_threaded_blas();

}  // namespace corva::asr
