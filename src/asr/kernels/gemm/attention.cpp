/*
 * Runs attention in two passes over the task runner. The first packs the keys and values of each
 * head into the scratch; the second takes one head and one block of query rows per task, forms its
 * scores, normalises them row by row and multiplies them by the packed values. The first pass must
 * be complete before the second reads the scratch, and overlapping calls must not share one
 * scratch.
 */
#include "asr/kernels/gemm/attention.hpp"

#include <algorithm>

namespace corva::asr::gemm {
namespace {

// Query rows per task, in micro-panels: a block of scores (rows × n_key) stays in the level-2 cache.
constexpr std::int64_t kQueryPanels = 6;

}  // namespace

void multi_head_attention(const AttentionShape& s, const float* q, const float* k, const float* v, float* out,
                          AttentionScratch& scratch, TaskRunner& runner, const KernelSet& kernels) {
  if (s.n_query <= 0 || s.n_head <= 0) return;
  const auto heads = static_cast<std::size_t>(s.n_head);
  // Sized before the tasks start, since a resize inside them would move entries that other tasks
  // are packing.
  if (scratch.keys.size() < heads) scratch.keys.resize(heads);
  if (scratch.values.size() < heads) scratch.values.resize(heads);

  runner.run(2 * s.n_head, [&](int task) {
    const int h = task / 2;
    const std::int64_t col = static_cast<std::int64_t>(h) * s.head_dim;
    SerialRunner serial;
    if (task % 2 == 0) {
      scratch.keys[static_cast<std::size_t>(h)].pack(MatrixB::transposed(k + col, s.ld), s.head_dim, s.n_key, kernels,
                                                     serial);
    } else {
      scratch.values[static_cast<std::size_t>(h)].pack(MatrixB::floats(v + col, s.ld), s.n_key, s.head_dim, kernels,
                                                       serial);
    }
  });

  // Blocks are whole micro-panels, so only the last can be ragged: with mr = 6, 100 query rows
  // make blocks of 36, 36 and 28.
  const std::int64_t block_rows = kQueryPanels * kernels.mr;
  const std::int64_t blocks = (s.n_query + block_rows - 1) / block_rows;
  runner.run(static_cast<int>(blocks * s.n_head), [&](int task) {
    // Heads vary fastest: with 8 heads, task 10 is head 2 of block 1. Each task writes its own
    // rows and columns of out, so they need no locking.
    const auto h = static_cast<std::size_t>(task) % heads;
    const std::int64_t r0 = (task / s.n_head) * block_rows;
    const std::int64_t rows = std::min(block_rows, s.n_query - r0);
    const std::int64_t col = static_cast<std::int64_t>(h) * s.head_dim;
    const PackedB& keys = scratch.keys[h];
    const PackedB& values = scratch.values[h];

    thread_local std::vector<float> score_buffer;
    if (score_buffer.size() < static_cast<std::size_t>(rows * s.n_key)) {
      score_buffer.resize(static_cast<std::size_t>(block_rows * s.n_key));
    }
    float* scores = score_buffer.data();
    const float* q_rows = q + r0 * s.ld + col;
    multiply_packed(kernels, q_rows, s.ld, keys, 0, rows, 0, keys.panels(), scores, s.n_key,
                    Epilogue{s.scale, 0.0f, nullptr, false});
    for (std::int64_t i = 0; i < rows; ++i) kernels.softmax(scores + i * s.n_key, s.n_key);
    multiply_packed(kernels, scores, s.n_key, values, 0, rows, 0, values.panels(), out + r0 * s.ld + col, s.ld,
                    Epilogue{});
  });
}

}  // namespace corva::asr::gemm
