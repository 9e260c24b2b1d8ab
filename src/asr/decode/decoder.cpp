/*
 * Turns token rows into logits while extending the self-attention caches. decode and decode_step
 * each build one RowPlace per token and hand over to decode_rows, which embeds the rows, passes
 * them through decoder_block once per layer and projects the chosen ones. b.x carries the running
 * sum through the layers, while the other working rows are overwritten from layer to layer.
 * Positions below n_past must already be in the cache, because self_attention reads every row from
 * 0 up to the current position.
 */
#include "asr/decode/decoder.hpp"

#include <algorithm>
#include <cmath>

#include "asr/kernels/kernel_set.hpp"

namespace corva::asr {
namespace {

// Writes the batch's keys or values (`rows`, n × d) into each row's cache at its position, one call
// per run of rows that continue each other in the same cache.
void store_rows(const float* rows, std::span<const RowPlace> places, bool values, std::size_t l, int n_head, int dh,
                ThreadPool& pool) {
  const int d = n_head * dh;
  for (std::size_t i = 0; i < places.size();) {
    std::size_t j = i + 1;
    // store_head_major fills consecutive positions, so a run ends at another cache or a gap.
    // Places (A, 5), (A, 6), (B, 6) give one call for two rows and one for a single row.
    while (j < places.size() && places[j].cache == places[i].cache &&
           places[j].position == places[j - 1].position + 1) {
      ++j;
    }
    KvCache& cache = *places[i].cache;
    store_head_major(rows + i * static_cast<std::size_t>(d), static_cast<int>(j - i), n_head, dh, cache.n_ctx,
                     places[i].position, (values ? cache.v : cache.k)[l].data(), pool);
    i = j;
  }
}

// Whether every row has a cache of its own (one row, or decoders stepped together).
bool own_caches(std::span<const RowPlace> places) {
  for (std::size_t i = 0; i < places.size(); ++i) {
    // Compares pairs, but several rows of one cache, as decode builds them, end the search at the
    // first pair.
    for (std::size_t j = 0; j < i; ++j) {
      if (places[i].cache == places[j].cache) return false;
    }
  }
  return true;
}

// The batch's keys and values (b.k, b.v) into the caches, and each row's self-attention over its cache up
// to its own position (b.q into b.attn), in one parallel loop over rows and heads. Where rows share a cache
// they see each other's keys, so the keys go in first.
void self_attention(std::span<const RowPlace> places, std::size_t l, int n_head, int dh, DecoderBuffers& b,
                    ThreadPool& pool) {
  // With caches of their own no row reads another's new keys, so each task can store its head's
  // slice just before attending. In a shared cache a task could then read a row that another task
  // has not stored yet.
  const bool store_in_tasks = own_caches(places);
  if (!store_in_tasks) {
    store_rows(b.k.data(), places, false, l, n_head, dh, pool);
    store_rows(b.v.data(), places, true, l, n_head, dh, pool);
  }
  const ToHalf to_half = best_kernel_set().to_half;
  const int d = n_head * dh;
  int longest = 0;
  for (const RowPlace& place : places) longest = std::max(longest, place.position + 1);
  // Each thread gets a slice of `longest` floats, enough for the row that sees the most keys: 4
  // threads and a highest position of 9 need 40.
  grow(b.head_scores, static_cast<std::int64_t>(pool.size()) * longest);
  pool.run_on_threads(static_cast<int>(places.size()) * n_head, [&](int task, int thread) {
    const int i = task / n_head, h = task % n_head;
    const RowPlace& place = places[static_cast<std::size_t>(i)];
    KvCache& cache = *place.cache;
    // `at` counts within the cache, where a head's rows lie together, and `row` within the batch,
    // where a row's heads do. With dh 64, 6 heads and n_ctx 448, head 2 of batch row 1 at position
    // 5 moves from 512 to (2·448 + 5)·64 = 57664.
    const std::int64_t at = head_major_offset(h, place.position, cache.n_ctx, dh);
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(i) * d + static_cast<std::ptrdiff_t>(h) * dh;
    if (store_in_tasks) {
      to_half(b.k.data() + row, cache.k[l].data() + at, dh);
      to_half(b.v.data() + row, cache.v[l].data() + at, dh);
    }
    // Ending the memory at position + 1 is the causal mask: a row sees itself and what came
    // before, and later rows already stored in a shared cache stay out of reach.
    const HalfMemory past{cache.k[l].data(), cache.v[l].data(), place.position + 1, dh,
                          static_cast<std::int64_t>(cache.n_ctx) * dh};
    attend_head(b.q.data() + row, past, h, dh, b.attn.data() + row,
                b.head_scores.data() + static_cast<std::ptrdiff_t>(thread) * longest);
  });
}

// Each of the three sublayers normalises b.x into b.a and adds its result back to b.x, so b.x must
// stay untouched in between. n_head must divide d.
void decoder_block(const DecoderLayer& layer, std::size_t l, const CrossKv& cross, std::span<const RowPlace> places,
                   int d, int n_head, DecoderBuffers& b, ThreadPool& pool) {
  const std::vector<float> no_bias;
  const int dh = d / n_head;
  const auto n = static_cast<std::int64_t>(places.size());

  layer_norm(layer.attn_ln, b.x.data(), n, d, b.a.data(), pool);
  const LinearPart qkv[] = {{&layer.attn.query, &layer.attn.query_bias, b.q.data()},
                            {&layer.attn.key, &no_bias, b.k.data()},
                            {&layer.attn.value, &layer.attn.value_bias, b.v.data()}};
  linear_together(qkv, b.a.data(), n, b.scratch, pool);
  self_attention(places, l, n_head, dh, b, pool);
  linear(layer.attn.out, b.attn.data(), n, layer.attn.out_bias, b.x.data(), true, b.scratch, pool);

  const Attention& ca = layer.cross_attn;
  layer_norm(layer.cross_attn_ln, b.x.data(), n, d, b.a.data(), pool);
  // b.q and b.attn can be reused because the self-attention result is already in b.x. Only queries
  // are projected; the keys and values come ready in `cross`.
  linear(ca.query, b.a.data(), n, ca.query_bias, b.q.data(), false, b.scratch, pool);
  const HalfMemory memory{cross.k[l].data(), cross.v[l].data(), cross.n_ctx, dh,
                          static_cast<std::int64_t>(cross.n_ctx) * dh};
  // All rows see the same whole memory, so they can share one call; in self-attention each row has
  // its own length or cache.
  attend_rows(b.q.data(), static_cast<int>(n), memory, n_head, dh, b.attn.data(), b.attention, pool);
  linear(ca.out, b.attn.data(), n, ca.out_bias, b.x.data(), true, b.scratch, pool);

  layer_norm(layer.mlp_ln, b.x.data(), n, d, b.a.data(), pool);
  linear(layer.mlp.fc1, b.a.data(), n, layer.mlp.fc1_bias, b.hidden.data(), false, b.scratch, pool, Activation::Gelu);
  linear(layer.mlp.fc2, b.hidden.data(), n, layer.mlp.fc2_bias, b.x.data(), true, b.scratch, pool);
}

// The rows of `tokens` at their places through every layer; logits for the rows listed in `logit_rows`.
bool decode_rows(const WhisperModel& model, const CrossKv& cross, std::span<const Token> tokens,
                 std::span<const RowPlace> places, std::span<const int> logit_rows, DecoderBuffers& b, float* logits,
                 ThreadPool& pool) {
  const Hparams& hp = model.hparams;
  const int d = hp.n_text_state;
  const auto n = static_cast<std::int64_t>(tokens.size());
  // Checked before anything is stored, so a refused batch leaves the caches unchanged. With n_ctx
  // 448, three tokens from n_past 446 would reach 448 and are refused.
  for (const RowPlace& place : places) {
    if (place.position < 0 || place.position >= place.cache->n_ctx) return false;
  }
  const std::int64_t nd = n * d;
  for (auto* v : {&b.x, &b.a, &b.q, &b.k, &b.v, &b.attn}) grow(*v, nd);
  grow(b.hidden, 4 * nd);

  for (std::int64_t i = 0; i < n; ++i) {
    float* row = b.x.data() + i * d;
    dequantize_row(model.token_embedding.type, model.token_embedding.row(tokens[static_cast<std::size_t>(i)]), row, d);
    // The position in the cache picks the vector, not the index in the batch: all rows of a
    // decode_step share one.
    const float* pe =
        model.decoder_positional.data() + static_cast<std::size_t>(places[static_cast<std::size_t>(i)].position) * d;
    for (int c = 0; c < d; ++c) row[c] += pe[c];
  }
  for (std::size_t l = 0; l < model.decoder_layers.size(); ++l) {
    decoder_block(model.decoder_layers[l], l, cross, places, d, hp.n_text_head, b, pool);
  }
  // The caches are filled by now, so a caller that needs no logits skips the product with the
  // whole vocabulary.
  if (logit_rows.empty()) return true;
  const auto n_rows = static_cast<std::int64_t>(logit_rows.size());
  grow(b.final_rows, n_rows * d);
  for (std::int64_t r = 0; r < n_rows; ++r) {
    const float* src = b.x.data() + static_cast<std::size_t>(logit_rows[static_cast<std::size_t>(r)]) * d;
    // Packs the wanted rows together in b.a, which is free after the last layer. It was sized for
    // n rows, so logit_rows may list at most n.
    std::copy(src, src + d, b.a.data() + r * d);
  }
  layer_norm(model.decoder_ln, b.a.data(), n_rows, d, b.final_rows.data(), pool);
  const std::vector<float> no_bias;
  linear(model.token_embedding, b.final_rows.data(), n_rows, no_bias, logits, false, b.scratch, pool);
  return true;
}

}  // namespace

// Must run before the first decode: a default KvCache has n_ctx 0, so every position would be
// refused. Running it again clears all positions.
void init_kv_cache(const WhisperModel& model, KvCache& cache) {
  const Hparams& hp = model.hparams;
  cache.n_ctx = hp.n_text_ctx;
  const auto size = static_cast<std::size_t>(hp.n_text_ctx) * static_cast<std::size_t>(hp.n_text_state);
  cache.k.assign(static_cast<std::size_t>(hp.n_text_layer), std::vector<std::uint16_t>(size, 0));
  cache.v.assign(static_cast<std::size_t>(hp.n_text_layer), std::vector<std::uint16_t>(size, 0));
}

// A smaller n_past than before rewinds the cache: later rows are overwritten or lie beyond what is
// read.
bool decode(const WhisperModel& model, const CrossKv& cross, std::span<const Token> tokens, int n_past,
            std::span<const int> logit_rows, KvCache& cache, DecoderBuffers& b, float* logits, ThreadPool& pool) {
  if (tokens.empty() || n_past < 0) return false;
  b.places.clear();
  for (std::size_t i = 0; i < tokens.size(); ++i) b.places.push_back({&cache, n_past + static_cast<int>(i)});
  // The places are a view into b itself, so nothing below may resize b.places while the batch
  // runs.
  return decode_rows(model, cross, tokens, b.places, logit_rows, b, logits, pool);
}

// Each cache should appear once, since two rows naming the same one would write the same position.
// Row j of the logits belongs to tokens[j], so `logits` needs tokens.size() × n_vocab floats.
bool decode_step(const WhisperModel& model, const CrossKv& cross, std::span<const Token> tokens, int n_past,
                 std::span<KvCache* const> caches, DecoderBuffers& b, float* logits, ThreadPool& pool) {
  if (tokens.empty() || tokens.size() != caches.size() || n_past < 0) return false;
  b.places.clear();
  b.logit_rows.clear();
  for (std::size_t j = 0; j < tokens.size(); ++j) {
    b.places.push_back({caches[j], n_past});
    b.logit_rows.push_back(static_cast<int>(j));
  }
  return decode_rows(model, cross, tokens, b.places, b.logit_rows, b, logits, pool);
}

}  // namespace corva::asr
