#pragma once
// The audio encoder: two convolutions, the transformer blocks, the final layer norm, and the
// cross-attention keys and values of every decoder layer.

#include <cstdint>
#include <vector>

#include "asr/kernels/gemm/attention.hpp"
#include "asr/encode/mel.hpp"
#include "asr/model/model.hpp"
#include "asr/kernels/ops.hpp"

namespace corva::asr {

// Cross-attention memory of one window: per decoder layer, n_ctx rows of keys and of values, stored as
// binary16 (half the bytes every decoded token reads), head-major (all rows of head 0, then head 1, …).
struct CrossKv {
  int n_ctx = 0;
  std::vector<std::vector<std::uint16_t>> k, v;
};

struct EncoderBuffers {
  std::vector<float> columns, conv, x, a, q, k, v, attn, hidden;
  Scratch scratch;
  gemm::AttentionScratch attention;
  // The encoder output of the last window: n_ctx × d.
  const std::vector<float>& output() const { return a; }
};

// Encodes the 2·n_ctx mel frames from `seek` (zeros past the end) and fills `cross`.
void encode(const WhisperModel& model, const MelSpectrogram& mel, int seek, int n_ctx, EncoderBuffers& buffers,
            CrossKv& cross, ThreadPool& pool);

}  // namespace corva::asr
