#pragma once
// The text decoder: token and position embeddings, masked self-attention over a key/value cache,
// cross-attention over the encoder's memory, and logits through the tied token embedding.

#include <cstdint>
#include <span>
#include <vector>

#include "asr/decode/decoder_attention.hpp"
#include "asr/encode/encoder.hpp"
#include "asr/model/model.hpp"
#include "asr/kernels/ops.hpp"

namespace corva::asr {

// Self-attention keys and values of every decoded position, per layer n_text_ctx × d, in binary16,
// head-major like the cross-attention memory.
struct KvCache {
  int n_ctx = 0;
  std::vector<std::vector<std::uint16_t>> k, v;
};

struct DecoderBuffers {
  std::vector<float> x, a, q, k, v, attn, hidden, final_rows;
  AttendScratch attention;
  Scratch scratch;
};

void init_kv_cache(const WhisperModel& model, KvCache& cache);

// Runs `tokens` at positions n_past, n_past + 1, …; the cache keeps their keys and values. For each
// index in `logit_rows` (positions within `tokens`) one row of n_vocab logits is written to `logits`.
// False when the positions would pass the text context.
bool decode(const WhisperModel& model, const CrossKv& cross, std::span<const Token> tokens, int n_past,
            std::span<const int> logit_rows, KvCache& cache, DecoderBuffers& buffers, float* logits, ThreadPool& pool);

}  // namespace corva::asr
