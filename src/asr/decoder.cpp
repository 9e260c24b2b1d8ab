/*
 * Runs the text decoder over a batch of new tokens and writes logits for the rows asked for. Token
 * and position embeddings go into b.x, each layer adds self-attention, cross-attention and MLP
 * results to it, and the final norm and embedding matrix turn chosen rows into logits. Keys and
 * values stay in the KvCache between calls, so the cache must be initialised first and rows below
 * n_past must already hold the earlier tokens.
 */
#include "asr/decoder.hpp"

#include <algorithm>
#include <cmath>

#include "asr/gemm/micro_kernel.hpp"
#include "asr/kernels.hpp"

namespace corva::asr {
namespace {

// Compared with n_keys · d: at d = 512 the heads go to the pool from 64 keys on.
constexpr std::int64_t kMinParallelWork = 32768;

// Never shrinks, so a buffer may be longer than the current call needs. Growing can move the
// storage, so take data pointers afterwards.
void grow(std::vector<float>& v, std::int64_t n) {
  if (static_cast<std::int64_t>(v.size()) < n) v.resize(static_cast<std::size_t>(n));
}

// One query row (all heads) against the first n_keys rows of k and v (row stride d), into out.
void attend(const float* q, const float* k, const float* v, int n_keys, int d, int n_head, float* scores,
            float* out, ThreadPool& pool) {
  const int dh = d / n_head;
  const float scale = 1.0f / std::sqrt(static_cast<float>(dh));
  const Kernels& kern = kernels();
  auto head = [&](int h) {
    // Each head has its own strip of n_keys scores, which lets the heads run in parallel without
    // sharing memory.
    float* s = scores + static_cast<std::size_t>(h) * static_cast<std::size_t>(n_keys);
    const float* qh = q + h * dh;
    for (int j = 0; j < n_keys; ++j) s[j] = kern.dot_f32(qh, k + static_cast<std::size_t>(j) * d + h * dh, dh) * scale;
    softmax(s, n_keys);
    gemm::best_kernel_set().weighted_rows(s, v + h * dh, n_keys, d, dh, out + h * dh);
  };
  if (static_cast<std::int64_t>(n_keys) * d < kMinParallelWork) {
    for (int h = 0; h < n_head; ++h) head(h);
  } else {
    pool.run(n_head, head);
  }
}

void decoder_block(const DecoderLayer& layer, std::size_t l, const CrossKv& cross, int n, int n_past, int d,
                   int n_head, KvCache& cache, DecoderBuffers& b, ThreadPool& pool) {
  const std::vector<float> no_bias;
  float* kc = cache.k[l].data();
  float* vc = cache.v[l].data();

  layer_norm(layer.attn_ln, b.x.data(), n, d, b.a.data(), pool);
  linear(layer.attn.query, b.a.data(), n, layer.attn.query_bias, b.q.data(), false, b.scratch, pool);
  // The new keys and values go straight into the cache from row n_past, before attention runs,
  // because each token also attends to itself.
  linear(layer.attn.key, b.a.data(), n, no_bias, kc + static_cast<std::size_t>(n_past) * d, false, b.scratch, pool);
  linear(layer.attn.value, b.a.data(), n, layer.attn.value_bias, vc + static_cast<std::size_t>(n_past) * d, false,
         b.scratch, pool);
  for (int i = 0; i < n; ++i) {
    // The key count is the causal mask: with n_past = 4, token 0 sees 5 rows and token 1 sees 6,
    // though the later rows are already in the cache.
    attend(b.q.data() + static_cast<std::size_t>(i) * d, kc, vc, n_past + i + 1, d, n_head, b.scores.data(),
           b.attn.data() + static_cast<std::size_t>(i) * d, pool);
  }
  // The true flag adds the result to b.x, which keeps the residual path; the projections into
  // other buffers overwrite.
  linear(layer.attn.out, b.attn.data(), n, layer.attn.out_bias, b.x.data(), true, b.scratch, pool);

  const Attention& ca = layer.cross_attn;
  layer_norm(layer.cross_attn_ln, b.x.data(), n, d, b.a.data(), pool);
  linear(ca.query, b.a.data(), n, ca.query_bias, b.q.data(), false, b.scratch, pool);
  for (int i = 0; i < n; ++i) {
    attend(b.q.data() + static_cast<std::size_t>(i) * d, cross.k[l].data(), cross.v[l].data(), cross.n_ctx, d, n_head,
           b.scores.data(), b.attn.data() + static_cast<std::size_t>(i) * d, pool);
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
  cache.k.assign(static_cast<std::size_t>(hp.n_text_layer), std::vector<float>(size, 0.0f));
  cache.v.assign(static_cast<std::size_t>(hp.n_text_layer), std::vector<float>(size, 0.0f));
}

bool decode(const WhisperModel& model, const CrossKv& cross, std::span<const Token> tokens, int n_past,
            std::span<const int> logit_rows, KvCache& cache, DecoderBuffers& b, float* logits, ThreadPool& pool) {
  const Hparams& hp = model.hparams;
  const int d = hp.n_text_state;
  const int n = static_cast<int>(tokens.size());
  // Checked before any buffer or cache row is touched. With n_ctx = 448 and n_past = 440, 8 tokens
  // fit and 9 are refused.
  if (n == 0 || n_past < 0 || n_past + n > cache.n_ctx) return false;
  const std::int64_t nd = static_cast<std::int64_t>(n) * d;
  for (auto* v : {&b.x, &b.a, &b.q, &b.attn}) grow(*v, nd);
  grow(b.hidden, 4 * nd);
  // Self-attention and cross-attention share this buffer, so each head's strip must fit the longer
  // of the two memories.
  grow(b.scores, static_cast<std::int64_t>(hp.n_text_head) * std::max(cross.n_ctx, cache.n_ctx));

  for (int i = 0; i < n; ++i) {
    float* row = b.x.data() + static_cast<std::size_t>(i) * d;
    dequantize_row(model.token_embedding.type, model.token_embedding.row(tokens[static_cast<std::size_t>(i)]), row, d);
    // Positions continue from the cached tokens, so n_past must match the rows already filled.
    const float* pe = model.decoder_positional.data() + static_cast<std::size_t>(n_past + i) * d;
    for (int c = 0; c < d; ++c) row[c] += pe[c];
  }
  for (std::size_t l = 0; l < model.decoder_layers.size(); ++l) {
    decoder_block(model.decoder_layers[l], l, cross, n, n_past, d, hp.n_text_head, cache, b, pool);
  }
  // With no rows requested the call only extends the cache.
  if (logit_rows.empty()) return true;
  const auto n_rows = static_cast<std::int64_t>(logit_rows.size());
  grow(b.final_rows, n_rows * d);
  for (std::int64_t r = 0; r < n_rows; ++r) {
    const float* src = b.x.data() + static_cast<std::size_t>(logit_rows[static_cast<std::size_t>(r)]) * d;
    // Gathers the wanted rows at the front of b.a, which is free once the layers are done. It is
    // sized for n rows, so logit_rows may hold at most n entries, each an index into this call's
    // tokens rather than an absolute position.
    std::copy(src, src + d, b.a.data() + r * d);
  }
  layer_norm(model.decoder_ln, b.a.data(), n_rows, d, b.final_rows.data(), pool);
  const std::vector<float> no_bias;
  // The token embedding doubles as the output matrix, so logits needs room for one value per
  // vocabulary entry for each requested row.
  linear(model.token_embedding, b.final_rows.data(), n_rows, no_bias, logits, false, b.scratch, pool);
  return true;
}

}  // namespace corva::asr
