#pragma once
// Unmasked multi-head attention over many query rows (the encoder's self-attention):
//   out_h = softmax(scale · Q_h · K_hᵀ) · V_h for every head h,
// computed per head in blocks of query rows, so only one block of scores per thread exists at a time.

#include <cstdint>
#include <vector>

#include "asr/kernels/gemm/gemm.hpp"

namespace corva::asr::gemm {

struct AttentionShape {
  std::int64_t n_query = 0;  // rows of Q and out
  std::int64_t n_key = 0;    // rows of K and V
  int n_head = 0;
  int head_dim = 0;     // head h uses columns h·head_dim … (h+1)·head_dim − 1
  std::int64_t ld = 0;  // row stride of Q, K, V and out
  float scale = 1.0f;
};

// Packed K and V of every head, kept between calls.
struct AttentionScratch {
  std::vector<PackedB> keys, values;
};

void multi_head_attention(const AttentionShape& shape, const float* q, const float* k, const float* v, float* out,
                          AttentionScratch& scratch, TaskRunner& runner, const KernelSet& kernels = best_kernel_set());

}  // namespace corva::asr::gemm
