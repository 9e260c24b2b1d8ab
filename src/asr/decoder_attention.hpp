#pragma once
// Attention of single query rows against keys and values stored in binary16, the decoder's caches.
// Long memories are split into chunks across the pool; each chunk keeps its own maximum and sum
// of the softmax, and the chunks are merged exactly afterwards.

#include <cstdint>
#include <vector>

#include "asr/thread_pool.hpp"

namespace corva::asr {

// n_rows rows of keys and of values; row j of either at j·ld, head h at columns h·dh … h·dh + dh − 1.
struct HalfMemory {
  const std::uint16_t* k = nullptr;
  const std::uint16_t* v = nullptr;
  int n_rows = 0;
  int ld = 0;
};

struct AttendScratch {
  std::vector<float> scores, partial, max, sum;
};

// out[h·dh + c] = Σ_j softmax_j(q_h·k_j,h / √dh)·v_j,h[c] for every head h of one query row q.
void attend_row(const float* q, const HalfMemory& memory, int n_head, int dh, float* out, AttendScratch& scratch,
                ThreadPool& pool);

}  // namespace corva::asr
