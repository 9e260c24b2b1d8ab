/*
 * Encodes one window of the mel spectrogram and prepares the keys and values the decoder's
 * cross-attention reads. Both convolutions are done as matrix products: their inputs are first
 * unrolled into rows of three neighbouring frames, then passed to linear. The encoder layers
 * update b.x in place, the final norm writes b.a, and every decoder layer projects that output
 * into CrossKv. The steps share the scratch in EncoderBuffers, so their order matters.
 */
#include "asr/encode/encoder.hpp"

#include <algorithm>
#include <cmath>

#include "asr/decode/decoder_attention.hpp"
#include "asr/kernels/gemm/pool_runner.hpp"

namespace corva::asr {
namespace {

// Rows of conv1's input: row t holds mel(c, seek + t + k − 1) at c·3 + k, zero outside the window.
void mel_columns(const MelSpectrogram& mel, int seek, int n_frames, std::vector<float>& columns, ThreadPool& pool) {
  const int M = mel.n_mel;
  grow(columns, static_cast<std::int64_t>(n_frames) * 3 * M);
  pool.parallel_for(n_frames, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t t = begin; t < end; ++t) {
      float* row = columns.data() + t * 3 * M;
      for (int k = 0; k < 3; ++k) {
        const std::int64_t local = t + k - 1;
        const std::int64_t frame = seek + local;
        // The tests on local pad the window's edges with zeros even where the spectrogram has
        // neighbouring frames: t = 0, k = 0 gives local = -1. The test on frame pads past the end
        // of the audio.
        const bool inside = local >= 0 && local < n_frames && frame < mel.n_len;
        for (int c = 0; c < M; ++c) row[c * 3 + k] = inside ? mel.at(c, static_cast<int>(frame)) : 0.0f;
      }
    }
  });
}

// Rows of conv2's input (stride 2): row t holds h[2t + k − 1][c] at c·3 + k.
void strided_columns(const std::vector<float>& h, int n_in, int d, int n_out, std::vector<float>& columns,
                     ThreadPool& pool) {
  grow(columns, static_cast<std::int64_t>(n_out) * 3 * d);
  pool.parallel_for(n_out, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t t = begin; t < end; ++t) {
      float* row = columns.data() + t * 3 * d;
      for (int k = 0; k < 3; ++k) {
        // Row 5 reads inputs 9, 10 and 11. With n_in = 2 · n_out only row 0 meets the padding, at
        // -1; the last row ends exactly on n_in - 1.
        const std::int64_t src = 2 * t + k - 1;
        const bool inside = src >= 0 && src < n_in;
        for (int c = 0; c < d; ++c) row[c * 3 + k] = inside ? h[static_cast<std::size_t>(src * d + c)] : 0.0f;
      }
    }
  });
}

// n counts floats, not rows; encode passes n · d.
void add_rows(float* x, const float* rows, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) x[i] += rows[i];
}

// Multi-head attention without mask of n query rows against n key rows, into `out` (n × d).
void self_attention(const float* q, const float* k, const float* v, int n, int d, int n_head,
                    gemm::AttentionScratch& scratch, float* out, ThreadPool& pool) {
  const int dh = d / n_head;
  // The last field is the softmax scale 1/√dh, for example 0.125 when dh is 64.
  const gemm::AttentionShape shape{n, n, n_head, dh, d, 1.0f / std::sqrt(static_cast<float>(dh))};
  gemm::PoolRunner runner(pool);
  gemm::multi_head_attention(shape, q, k, v, out, scratch, runner);
}

void encoder_block(const EncoderLayer& layer, int n, int d, int n_head, EncoderBuffers& b, ThreadPool& pool) {
  const std::vector<float> no_bias;
  layer_norm(layer.attn_ln, b.x.data(), n, d, b.a.data(), pool);
  linear(layer.attn.query, b.a.data(), n, layer.attn.query_bias, b.q.data(), false, b.scratch, pool);
  linear(layer.attn.key, b.a.data(), n, no_bias, b.k.data(), false, b.scratch, pool);
  linear(layer.attn.value, b.a.data(), n, layer.attn.value_bias, b.v.data(), false, b.scratch, pool);
  self_attention(b.q.data(), b.k.data(), b.v.data(), n, d, n_head, b.attention, b.attn.data(), pool);
  // Added to b.x rather than stored, so the layer's input survives as the residual; the MLP below
  // does the same.
  linear(layer.attn.out, b.attn.data(), n, layer.attn.out_bias, b.x.data(), true, b.scratch, pool);

  layer_norm(layer.mlp_ln, b.x.data(), n, d, b.a.data(), pool);
  linear(layer.mlp.fc1, b.a.data(), n, layer.mlp.fc1_bias, b.hidden.data(), false, b.scratch, pool, Activation::Gelu);
  linear(layer.mlp.fc2, b.hidden.data(), n, layer.mlp.fc2_bias, b.x.data(), true, b.scratch, pool);
}

// Keys and values of every decoder layer's cross-attention over the encoder output `memory` (n × d).
void cross_memory(const WhisperModel& model, const float* memory, int n, EncoderBuffers& b, CrossKv& cross,
                  ThreadPool& pool) {
  const std::vector<float> no_bias;
  // Head count and width come from the text side, since the decoder's queries are matched against
  // these keys.
  const int n_head = model.hparams.n_text_head;
  const int dh = model.hparams.n_text_state / n_head;
  const std::int64_t nd = static_cast<std::int64_t>(n) * model.hparams.n_text_state;
  // encode sized these two for the audio width; here they hold rows of the text width. memory
  // points into b.a, which this function leaves alone, so growing them cannot move it.
  grow(b.k, nd);
  grow(b.v, nd);
  cross.n_ctx = n;
  cross.k.resize(model.decoder_layers.size());
  cross.v.resize(model.decoder_layers.size());
  for (std::size_t l = 0; l < model.decoder_layers.size(); ++l) {
    const Attention& ca = model.decoder_layers[l].cross_attn;
    // b.k and b.v are only staging for one layer, so they must be stored into cross before the
    // next layer overwrites them.
    linear(ca.key, memory, n, no_bias, b.k.data(), false, b.scratch, pool);
    linear(ca.value, memory, n, ca.value_bias, b.v.data(), false, b.scratch, pool);
    grow(cross.k[l], nd);
    grow(cross.v[l], nd);
    store_head_major(b.k.data(), n, n_head, dh, n, 0, cross.k[l].data(), pool);
    store_head_major(b.v.data(), n, n_head, dh, n, 0, cross.v[l].data(), pool);
  }
}

}  // namespace

void encode(const WhisperModel& model, const MelSpectrogram& mel, int seek, int n_ctx, EncoderBuffers& b,
            CrossKv& cross, ThreadPool& pool) {
  const Hparams& hp = model.hparams;
  const int d = hp.n_audio_state;
  const int n = n_ctx;
  // conv2 has stride 2, so n output rows need twice as many mel frames: n_ctx = 1500 covers 3000
  // frames, or 30 s.
  const int n_frames = 2 * n;
  const std::int64_t nd = static_cast<std::int64_t>(n) * d;
  for (auto* v : {&b.x, &b.a, &b.q, &b.k, &b.v, &b.attn}) grow(*v, nd);
  grow(b.hidden, 4 * nd);
  grow(b.conv, static_cast<std::int64_t>(n_frames) * d);

  mel_columns(mel, seek, n_frames, b.columns, pool);
  linear(model.conv1, b.columns.data(), n_frames, model.conv1_bias, b.conv.data(), false, b.scratch, pool,
         Activation::Gelu);
  // Reuses b.columns, which is free because conv1's result is already in b.conv.
  strided_columns(b.conv, n_frames, d, n, b.columns, pool);
  linear(model.conv2, b.columns.data(), n, model.conv2_bias, b.x.data(), false, b.scratch, pool, Activation::Gelu);
  // Adds the first n rows of the position table, so a shorter n_ctx uses a prefix of it and the
  // table must have at least n rows.
  add_rows(b.x.data(), model.encoder_positional.data(), nd);

  for (const EncoderLayer& layer : model.encoder_layers) encoder_block(layer, n, d, hp.n_audio_head, b, pool);
  layer_norm(model.encoder_ln_post, b.x.data(), n, d, b.a.data(), pool);

  cross_memory(model, b.a.data(), n, b, cross, pool);
}

}  // namespace corva::asr
