#pragma once
// Attention of single query rows against keys and values stored in binary16, the decoder's caches.
// Long memories are split into chunks across the pool; each chunk keeps its own maximum and sum
// of the softmax, and the chunks are merged exactly afterwards.

#include <cstdint>
#include <vector>

#include "asr/thread_pool.hpp"

namespace corva::asr {

// n_rows rows of keys and of values; head h of row j (dh values) at h·head_stride + j·ld in either.
// The caches keep each head's rows together (ld = dh), so a head's chunk is one contiguous stream.
struct HalfMemory {
  const std::uint16_t* k = nullptr;
  const std::uint16_t* v = nullptr;
  int n_rows = 0;
  std::int64_t ld = 0;
  std::int64_t head_stride = 0;
};

// Offset of head h of row j in a head-major memory of `capacity` rows per head.
inline std::int64_t head_major_offset(int h, int j, int capacity, int dh) {
  return (static_cast<std::int64_t>(h) * capacity + j) * dh;
}

// Rounds the n rows of x (row-major, n_head·dh wide) to binary16 into rows first … first + n − 1 of a
// head-major memory of `capacity` rows per head.
void store_head_major(const float* x, int n, int n_head, int dh, int capacity, int first, std::uint16_t* out,
                      ThreadPool& pool);

struct AttendScratch {
  std::vector<float> scores, partial, max, sum;
};

// out[h·dh + c] = Σ_j softmax_j(q_h·k_j,h / √dh)·v_j,h[c] for every head h of one query row q.
void attend_row(const float* q, const HalfMemory& memory, int n_head, int dh, float* out, AttendScratch& scratch,
                ThreadPool& pool);

// The same for n_queries rows of q (n_head·dh wide each) against one memory, into as many rows of out:
// each chunk of keys and values is read once for all the rows, and each row comes out as attend_row gives it.
void attend_rows(const float* q, int n_queries, const HalfMemory& memory, int n_head, int dh, float* out,
                 AttendScratch& scratch, ThreadPool& pool);

// Head h alone on the calling thread: out[c] = Σ_j softmax_j(q_h·k_j,h / √dh)·v_j,h[c] for the dh values of
// q_h, as attend_row gives it when it takes the memory in one piece. `scores` holds memory.n_rows floats.
void attend_head(const float* q_h, const HalfMemory& memory, int h, int dh, float* out, float* scores);

}  // namespace corva::asr
