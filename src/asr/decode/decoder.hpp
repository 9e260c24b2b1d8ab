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

// Where one row of a decoded batch sits: the cache it reads and writes, and its position there.
struct RowPlace {
  KvCache* cache = nullptr;
  int position = 0;
};

struct DecoderBuffers {
  std::vector<float> x, a, q, k, v, attn, hidden, final_rows;
  std::vector<float> head_scores;  // one self-attention head's scores per thread
  std::vector<RowPlace> places;
  std::vector<int> logit_rows;
  AttendScratch attention;
  Scratch scratch;
};

void init_kv_cache(const WhisperModel& model, KvCache& cache);

// Runs `tokens` at positions n_past, n_past + 1, …; the cache keeps their keys and values. For each
// index in `logit_rows` (positions within `tokens`) one row of n_vocab logits is written to `logits`.
// False when the positions would pass the text context.
bool decode(const WhisperModel& model, const CrossKv& cross, std::span<const Token> tokens, int n_past,
            std::span<const int> logit_rows, KvCache& cache, DecoderBuffers& buffers, float* logits, ThreadPool& pool);

// One step of several decoders at once: tokens[j] at position n_past of caches[j], its logits in row j of
// `logits`. Each weight is read once for all of them; every row comes out as decode() gives it alone.
// False when n_past is outside the text context.
bool decode_step(const WhisperModel& model, const CrossKv& cross, std::span<const Token> tokens, int n_past,
                 std::span<KvCache* const> caches, DecoderBuffers& buffers, float* logits, ThreadPool& pool);

}  // namespace corva::asr
