/*
 * Computes softmax attention of float queries over half-precision keys and values. attend_rows
 * cuts the work into head-and-chunk tasks that leave a maximum, a sum and a partial result in
 * AttendScratch, then merges them on the calling thread. attend_head does one head in a single
 * piece without the pool, which suits callers already inside a pool loop. store_head_major writes
 * the layout that both can read.
 */
#include "asr/decode/decoder_attention.hpp"

#include <algorithm>
#include <cmath>

#include "asr/kernels/kernel_set.hpp"
#include "asr/kernels/ops.hpp"

namespace corva::asr {
namespace {

// Memories smaller than this (rows × width) are attended on the calling thread alone.
constexpr std::int64_t kMinParallelWork = 32768;
// Fewest keys worth a chunk of their own.
constexpr int kMinChunkRows = 128;

// Tasks per thread wanted: a thread that another program slows down leaves short tasks to the others.
constexpr int kTasksPerThread = 4;

// Chunks per head: enough tasks to keep every thread busy, none shorter than kMinChunkRows.
int chunks_per_head(int n_rows, int n_head, int threads) {
  if (threads == 1) return 1;
  // Rounded up so that the heads together reach the wanted task count: 8 threads and 6 heads give
  // (32 + 5) / 6 = 6 chunks per head.
  const int wanted = (kTasksPerThread * threads + n_head - 1) / n_head;
  // 1500 keys would allow 11 chunks and are held to 6, 448 keys give 3, and fewer than 128 still
  // give one.
  return std::clamp(n_rows / kMinChunkRows, 1, wanted);
}

}  // namespace

void store_head_major(const float* x, int n, int n_head, int dh, int capacity, int first, std::uint16_t* out,
                      ThreadPool& pool) {
  const ToHalf to_half = best_kernel_set().to_half;
  const std::int64_t d = static_cast<std::int64_t>(n_head) * dh;
  auto rows = [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t j = begin; j < end; ++j) {
      for (int h = 0; h < n_head; ++h) {
        // Every head of every row has its own destination, so threads taking different rows never
        // write the same place.
        to_half(x + j * d + h * dh, out + head_major_offset(h, first + static_cast<int>(j), capacity, dh), dh);
      }
    }
  };
  // With d 384, 85 rows (32640 values) stay on this thread and 86 (33024) go to the pool.
  if (static_cast<std::int64_t>(n) * d < kMinParallelWork) {
    rows(0, n);
  } else {
    pool.parallel_for(n, rows);
  }
}

void attend_rows(const float* q, int n_queries, const HalfMemory& memory, int n_head, int dh, float* out,
                 AttendScratch& scratch, ThreadPool& pool) {
  const KernelSet& ks = best_kernel_set();
  const int n = memory.n_rows;
  const std::int64_t d = static_cast<std::int64_t>(n_head) * dh;
  // Without keys the sum of weights would be 0 and its inverse infinite, so the result is set to
  // zero instead.
  if (n <= 0) {
    std::fill(out, out + n_queries * d, 0.0f);
    return;
  }
  const bool serial = static_cast<std::int64_t>(n) * d < kMinParallelWork;
  const int chunks = serial ? 1 : chunks_per_head(n, n_head, pool.size());
  const int tasks = n_head * chunks;
  // Several query rows go through the chunk together where the kernels can widen its rows once for all.
  const bool together = n_queries > 1 && ks.half_dots_rows != nullptr && ks.weighted_half_rows_many != nullptr;
  const std::int64_t query_scores = static_cast<std::int64_t>(n_head) * n;  // one query's scores of every head
  // Taken together, the queries' weights must all exist at once for the pass over the values.
  // Taken in turn, each query overwrites the scores of the one before, and one set is enough.
  grow(scratch.scores, (together ? n_queries : 1) * query_scores);
  // Results are indexed by query · tasks + task, so each slot has a single writer and the tasks
  // need no locking.
  grow(scratch.partial, static_cast<std::int64_t>(n_queries) * tasks * dh);
  grow(scratch.max, static_cast<std::int64_t>(n_queries) * tasks);
  grow(scratch.sum, static_cast<std::int64_t>(n_queries) * tasks);
  const float scale = 1.0f / std::sqrt(static_cast<float>(dh));

  // Task t covers head t / chunks, keys [begin, end) of an even split: no chunk is empty. The query rows
  // take the chunk in turn, so its keys and values come from memory once for all of them.
  auto chunk = [&](int task) {
    const int h = task / chunks, c = task % chunks;
    // Multiplying before dividing spreads the remainder: 10 keys in 4 chunks start at 0, 2, 5 and
    // 7.
    const int begin = static_cast<int>(static_cast<std::int64_t>(c) * n / chunks);
    const int rows = static_cast<int>(static_cast<std::int64_t>(c + 1) * n / chunks) - begin;
    float* s = scratch.scores.data() + static_cast<std::ptrdiff_t>(h) * n + begin;
    const std::int64_t at = begin * memory.ld + h * memory.head_stride;
    if (together) {
      const auto first = static_cast<std::size_t>(task);
      // The last argument spaces the maxima `tasks` apart, so query r's lands in the slot that the
      // loop below reads.
      ks.half_dots_rows(q + static_cast<std::ptrdiff_t>(h) * dh, d, n_queries, memory.k + at, rows, memory.ld, dh,
                        scale, s, query_scores, scratch.max.data() + first, tasks);
      for (int r = 0; r < n_queries; ++r) {
        const std::size_t t = static_cast<std::size_t>(r) * static_cast<std::size_t>(tasks) + first;
        // Replaces the scores by exponentials relative to the chunk's maximum and returns their
        // sum; the values can be weighted only after this.
        scratch.sum[t] = ks.exp_row(s + r * query_scores, rows, scratch.max[t]);
      }
      ks.weighted_half_rows_many(s, query_scores, n_queries, memory.v + at, rows, memory.ld, dh,
                                 scratch.partial.data() + first * static_cast<std::size_t>(dh),
                                 static_cast<std::int64_t>(tasks) * dh);
      return;
    }
    for (int r = 0; r < n_queries; ++r) {
      const auto t = static_cast<std::size_t>(r) * static_cast<std::size_t>(tasks) + static_cast<std::size_t>(task);
      scratch.max[t] =
          ks.half_dots(q + r * d + static_cast<std::ptrdiff_t>(h) * dh, memory.k + at, rows, memory.ld, dh, scale, s);
      scratch.sum[t] = ks.exp_row(s, rows, scratch.max[t]);
      ks.weighted_half_rows(s, memory.v + at, rows, memory.ld, dh,
                            scratch.partial.data() + t * static_cast<std::size_t>(dh));
    }
  };
  if (serial) {
    for (int task = 0; task < tasks; ++task) chunk(task);
  } else {
    pool.run(tasks, chunk);
  }

  for (int r = 0; r < n_queries; ++r) {
    for (int h = 0; h < n_head; ++h) {
      const std::size_t first = static_cast<std::size_t>(r) * static_cast<std::size_t>(tasks) +
                                static_cast<std::size_t>(h) * static_cast<std::size_t>(chunks);
      // The chunks used different maxima, so each is rescaled by e^(its maximum − the head's
      // maximum). Maxima 2 and 1 with sums 1.5 and 2 get weights 1 and about 0.368, for a total
      // near 2.236. No weight exceeds 1, so the rescaling cannot overflow.
      float max = -INFINITY;
      for (int c = 0; c < chunks; ++c) max = std::max(max, scratch.max[first + static_cast<std::size_t>(c)]);
      float* o = out + r * d + static_cast<std::ptrdiff_t>(h) * dh;
      std::fill(o, o + dh, 0.0f);
      float total = 0.0f;
      for (int c = 0; c < chunks; ++c) {
        const std::size_t t = first + static_cast<std::size_t>(c);
        const float weight = std::exp(scratch.max[t] - max);
        total += weight * scratch.sum[t];
        const float* partial = scratch.partial.data() + t * static_cast<std::size_t>(dh);
        for (int i = 0; i < dh; ++i) o[i] += weight * partial[i];
      }
      // Division waits until all chunks are added, since only the total over the whole head makes
      // the weights sum to 1.
      const float inv = 1.0f / total;
      for (int i = 0; i < dh; ++i) o[i] *= inv;
    }
  }
}

void attend_head(const float* q_h, const HalfMemory& memory, int h, int dh, float* out, float* scores) {
  if (memory.n_rows <= 0) {
    std::fill(out, out + dh, 0.0f);
    return;
  }
  const KernelSet& ks = best_kernel_set();
  const float scale = 1.0f / std::sqrt(static_cast<float>(dh));
  const std::uint16_t* k = memory.k + h * memory.head_stride;
  const std::uint16_t* v = memory.v + h * memory.head_stride;
  // `scores` first receives the scaled dot products, then their exponentials in place, so threads
  // working at the same time each need their own.
  const float max = ks.half_dots(q_h, k, memory.n_rows, memory.ld, dh, scale, scores);
  const float sum = ks.exp_row(scores, memory.n_rows, max);
  ks.weighted_half_rows(scores, v, memory.n_rows, memory.ld, dh, out);
  const float inv = 1.0f / sum;
  for (int i = 0; i < dh; ++i) out[i] *= inv;
}

void attend_row(const float* q, const HalfMemory& memory, int n_head, int dh, float* out, AttendScratch& scratch,
                ThreadPool& pool) {
  // A single query takes the one-row kernels, as attend_rows joins rows only when there are
  // several.
  attend_rows(q, 1, memory, n_head, dh, out, scratch, pool);
}

}  // namespace corva::asr
