#include "asr/decode/decoder.hpp"

#include <algorithm>
#include <cmath>

#include "asr/kernels/kernel_set.hpp"

namespace corva::asr {
namespace {

void decoder_block(const DecoderLayer& layer, std::size_t l, const CrossKv& cross, int n, int n_past, int d, int n_head,
                   KvCache& cache, DecoderBuffers& b, ThreadPool& pool) {
  const std::vector<float> no_bias;
  const int dh = d / n_head;
  const int capacity = cache.n_ctx;

  layer_norm(layer.attn_ln, b.x.data(), n, d, b.a.data(), pool);
  linear(layer.attn.query, b.a.data(), n, layer.attn.query_bias, b.q.data(), false, b.scratch, pool);
  linear(layer.attn.key, b.a.data(), n, no_bias, b.k.data(), false, b.scratch, pool);
  linear(layer.attn.value, b.a.data(), n, layer.attn.value_bias, b.v.data(), false, b.scratch, pool);
  store_head_major(b.k.data(), n, n_head, dh, capacity, n_past, cache.k[l].data(), pool);
  store_head_major(b.v.data(), n, n_head, dh, capacity, n_past, cache.v[l].data(), pool);
  for (int i = 0; i < n; ++i) {
    // Row i sees the cached positions and the batch's rows up to itself.
    const HalfMemory past{cache.k[l].data(), cache.v[l].data(), n_past + i + 1, dh,
                          static_cast<std::int64_t>(capacity) * dh};
    attend_row(b.q.data() + static_cast<std::size_t>(i) * d, past, n_head, dh,
               b.attn.data() + static_cast<std::size_t>(i) * d, b.attention, pool);
  }
  linear(layer.attn.out, b.attn.data(), n, layer.attn.out_bias, b.x.data(), true, b.scratch, pool);

  const Attention& ca = layer.cross_attn;
  layer_norm(layer.cross_attn_ln, b.x.data(), n, d, b.a.data(), pool);
  linear(ca.query, b.a.data(), n, ca.query_bias, b.q.data(), false, b.scratch, pool);
  const HalfMemory memory{cross.k[l].data(), cross.v[l].data(), cross.n_ctx, dh,
                          static_cast<std::int64_t>(cross.n_ctx) * dh};
  for (int i = 0; i < n; ++i) {
    attend_row(b.q.data() + static_cast<std::size_t>(i) * d, memory, n_head, dh,
               b.attn.data() + static_cast<std::size_t>(i) * d, b.attention, pool);
  }
  linear(ca.out, b.attn.data(), n, ca.out_bias, b.x.data(), true, b.scratch, pool);

  layer_norm(layer.mlp_ln, b.x.data(), n, d, b.a.data(), pool);
  linear(layer.mlp.fc1, b.a.data(), n, layer.mlp.fc1_bias, b.hidden.data(), false, b.scratch, pool, Activation::Gelu);
  linear(layer.mlp.fc2, b.hidden.data(), n, layer.mlp.fc2_bias, b.x.data(), true, b.scratch, pool);
}

}  // namespace

void init_kv_cache(const WhisperModel& model, KvCache& cache) {
  const Hparams& hp = model.hparams;
  cache.n_ctx = hp.n_text_ctx;
  const auto size = static_cast<std::size_t>(hp.n_text_ctx) * static_cast<std::size_t>(hp.n_text_state);
  cache.k.assign(static_cast<std::size_t>(hp.n_text_layer), std::vector<std::uint16_t>(size, 0));
  cache.v.assign(static_cast<std::size_t>(hp.n_text_layer), std::vector<std::uint16_t>(size, 0));
}

bool decode(const WhisperModel& model, const CrossKv& cross, std::span<const Token> tokens, int n_past,
            std::span<const int> logit_rows, KvCache& cache, DecoderBuffers& b, float* logits, ThreadPool& pool) {
  const Hparams& hp = model.hparams;
  const int d = hp.n_text_state;
  const int n = static_cast<int>(tokens.size());
  if (n == 0 || n_past < 0 || n_past + n > cache.n_ctx) return false;
  const std::int64_t nd = static_cast<std::int64_t>(n) * d;
  for (auto* v : {&b.x, &b.a, &b.q, &b.k, &b.v, &b.attn}) grow(*v, nd);
  grow(b.hidden, 4 * nd);

  for (int i = 0; i < n; ++i) {
    float* row = b.x.data() + static_cast<std::size_t>(i) * d;
    dequantize_row(model.token_embedding.type, model.token_embedding.row(tokens[static_cast<std::size_t>(i)]), row, d);
    const float* pe = model.decoder_positional.data() + static_cast<std::size_t>(n_past + i) * d;
    for (int c = 0; c < d; ++c) row[c] += pe[c];
  }
  for (std::size_t l = 0; l < model.decoder_layers.size(); ++l) {
    decoder_block(model.decoder_layers[l], l, cross, n, n_past, d, hp.n_text_head, cache, b, pool);
  }
  if (logit_rows.empty()) return true;
  const auto n_rows = static_cast<std::int64_t>(logit_rows.size());
  grow(b.final_rows, n_rows * d);
  for (std::int64_t r = 0; r < n_rows; ++r) {
    const float* src = b.x.data() + static_cast<std::size_t>(logit_rows[static_cast<std::size_t>(r)]) * d;
    std::copy(src, src + d, b.a.data() + r * d);
  }
  layer_norm(model.decoder_ln, b.a.data(), n_rows, d, b.final_rows.data(), pool);
  const std::vector<float> no_bias;
  linear(model.token_embedding, b.final_rows.data(), n_rows, no_bias, logits, false, b.scratch, pool);
  return true;
}

}  // namespace corva::asr
