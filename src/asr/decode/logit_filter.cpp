#include "asr/decode/logit_filter.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "asr/kernels/exact_exp.hpp"
#include "asr/kernels/row_passes.hpp"

namespace corva::asr {
namespace {

constexpr float kNegInf = -INFINITY;

// The ranges of a row set to −∞ before the softmax, applied chunk by chunk as the row is copied.
class Suppressed {
 public:
  explicit Suppressed(std::size_t n) : n_(n) { ranges_.reserve(16); }
  void add(Token begin, Token end) {
    const auto b = static_cast<std::size_t>(std::max<Token>(begin, 0));
    const auto e = std::min(static_cast<std::size_t>(std::max<Token>(end, 0)), n_);
    if (b < e) ranges_.emplace_back(b, e);
  }
  void add(Token id) { add(id, id + 1); }
  // Sets the suppressed entries of row[begin, end), and those of `ids` in it, to −∞.
  void apply(float* row, std::size_t begin, std::size_t end, const std::vector<Token>& ids) const {
    for (const auto& [first, last] : ranges_) {
      const std::size_t b = std::max(begin, first), e = std::min(end, last);
      if (b < e) std::fill(row + b, row + e, kNegInf);
    }
    for (Token id : ids) {
      const auto i = static_cast<std::size_t>(id);
      if (id >= 0 && i >= begin && i < end) row[i] = kNegInf;
    }
  }

 private:
  std::size_t n_;
  std::vector<std::pair<std::size_t, std::size_t>> ranges_;
};

// The row is split into at most this many chunks, of at least kMinChunk entries each.
constexpr int kMaxChunks = 64;
constexpr std::size_t kMinChunk = 4096;

// A row cut into chunks run on the pool; per-chunk results are combined in chunk order, so the
// result does not depend on which thread ran which chunk. Chunks hold whole blocks, whose size depends
// on the row's length alone: sums taken block by block do not depend on the number of threads either.
struct Chunks {
  Chunks(std::size_t n, ThreadPool* pool) : pool(pool), size(n) {
    block = std::max(kMinChunk, (n + kMaxChunks - 1) / kMaxChunks);
    const std::size_t whole = std::max<std::size_t>(1, blocks());
    const std::size_t threads = pool ? static_cast<std::size_t>(pool->size()) : 1;
    const std::size_t wanted = std::clamp<std::size_t>(std::min(threads, n / kMinChunk), 1, whole);
    step = (whole + wanted - 1) / wanted * block;
    count = static_cast<int>(std::max<std::size_t>(1, (n + step - 1) / step));
  }
  template <class F>
  void each(F&& fn) const {  // fn(chunk, begin, end)
    auto one = [&](int c) {
      const std::size_t begin = std::min(size, static_cast<std::size_t>(c) * step);
      fn(c, begin, std::min(size, begin + step));
    };
    if (count == 1 || !pool) {
      for (int c = 0; c < count; ++c) one(c);
    } else {
      pool->run(count, one);
    }
  }
  std::size_t blocks() const { return (size + block - 1) / block; }
  ThreadPool* pool;
  int count = 1;
  std::size_t block = kMinChunk, step = 0, size = 0;
};

// The first index of the largest of x[0, n), the one a scan that moves only to strictly larger values
// ends on: such a scan never takes a NaN, except one in the first place, which nothing beats.
std::size_t first_max_index(const float* x, std::size_t n) {
  if (n == 0 || std::isnan(x[0])) return 0;
  const RowPasses& passes = row_passes();
  const auto size = static_cast<std::int64_t>(n);
  return static_cast<std::size_t>(passes.find(x, size, passes.max(x, size)));
}

float range_max(const float* x, std::size_t n) { return row_passes().max(x, static_cast<std::int64_t>(n)); }

struct RowMaxima {
  float text = kNegInf, timestamps = kNegInf;
};

// Log-softmax over the finite entries, and their probabilities, given the maxima of the row's text and
// timestamp logits. The exponentials are summed in float, block by block in order. Returns the maxima
// of the text and timestamp log-probabilities.
RowMaxima log_softmax(const std::vector<float>& logits, RowMaxima row, std::vector<float>& logprobs,
                      std::vector<float>& probs, ThreadPool* pool) {
  const Chunks chunks(logits.size(), pool);
  const float max = std::max(row.text, row.timestamps);

  std::array<float, kMaxChunks> sums{};
  chunks.each([&](int, std::size_t begin, std::size_t end) {
    // e^(−∞ − max) is 0; a row suppressed whole has no maximum to subtract.
    if (max == kNegInf) {
      std::fill(probs.begin() + static_cast<std::ptrdiff_t>(begin), probs.begin() + static_cast<std::ptrdiff_t>(end),
                0.0f);
    } else {
      exact_exp_shifted(logits.data() + begin, static_cast<std::int64_t>(end - begin), max, probs.data() + begin);
    }
    for (std::size_t b = begin; b < end; b += chunks.block)
      sums[b / chunks.block] =
          row_passes().sum(probs.data() + b, static_cast<std::int64_t>(std::min(end, b + chunks.block) - b));
  });
  float sum = 0.0f;
  for (std::size_t b = 0; b < chunks.blocks(); ++b) sum += sums[b];
  const float lse = std::log(sum) + max;
  const float inv = 1.0f / sum;
  const bool finite_lse = std::isfinite(lse);
  chunks.each([&](int, std::size_t begin, std::size_t end) {
    // With a finite lse, −∞ − lse is −∞ already: the plain loop vectorises.
    if (finite_lse) {
      for (std::size_t i = begin; i < end; ++i) logprobs[i] = logits[i] - lse;
    } else {
      for (std::size_t i = begin; i < end; ++i) logprobs[i] = logits[i] == kNegInf ? kNegInf : logits[i] - lse;
    }
    row_passes().scale(probs.data() + begin, static_cast<std::int64_t>(end - begin), inv, probs.data() + begin);
  });
  // Subtracting lse keeps the order, so the maxima of the log-probabilities are those of the logits.
  row.text = row.text == kNegInf ? kNegInf : row.text - lse;
  row.timestamps = row.timestamps == kNegInf ? kNegInf : row.timestamps - lse;
  return row;
}

}  // namespace

std::size_t first_argmax(const std::vector<float>& row, ThreadPool* pool) {
  const Chunks chunks(row.size(), pool);
  std::array<std::size_t, kMaxChunks> best{};
  chunks.each([&](int c, std::size_t begin, std::size_t end) {
    best[static_cast<std::size_t>(c)] = begin + first_max_index(row.data() + begin, end - begin);
  });
  std::size_t b = 0;
  for (int c = 0; c < chunks.count; ++c) {
    const std::size_t i = best[static_cast<std::size_t>(c)];
    if (i < row.size() && row[i] > row[b]) b = i;
  }
  return b;
}

std::vector<Token> non_speech_tokens(const Vocabulary& vocab) {
  static constexpr std::string_view kSymbols[] = {
      "\"",  "#",  "(",  ")",   "*",   "+",  "/",  ":",  ";",  "<",  "=",   ">",   "@",   "[",  "\\",  "]",  "^",  "_",
      "`",   "{",  "|",  "}",   "~",   "「", "」", "『", "』", "<<", ">>",  "<<<", ">>>", "--", "---", "-(", "-[", "('",
      "(\"", "((", "))", "(((", ")))", "[[", "]]", "{{", "}}", "♪♪", "♪♪♪", "♩",   "♪",   "♫",  "♬",   "♭",  "♮",  "♯"};
  std::vector<Token> ids;
  auto add = [&](const std::string& s) {
    if (auto it = vocab.token_to_id.find(s); it != vocab.token_to_id.end()) ids.push_back(it->second);
  };
  for (std::string_view s : kSymbols) {
    add(std::string(s));
    add(fmt::format(" {}", s));
  }
  add(" -");
  add(" '");
  return ids;
}

void filter_logits(const FilterContext& ctx, const float* raw, DecoderRun& run, ThreadPool* pool) {
  const Vocabulary& v = *ctx.vocab;
  const SpecialTokens& s = v.special;
  const auto n = static_cast<std::size_t>(v.n_vocab);
  run.logits.resize(n);
  run.logprobs.resize(n);
  run.probs.resize(n);
  std::vector<float>& logits = run.logits;
  const auto& tokens = run.tokens;
  const bool initial = tokens.empty();

  Suppressed suppressed(n);
  if (ctx.suppress_blank && initial) {
    suppressed.add(s.eot);
    suppressed.add(ctx.space_token);
  }
  suppressed.add(s.not_timestamps);
  if (ctx.no_timestamps) suppressed.add(s.beg, v.n_vocab);
  if (ctx.max_tokens > 0 && !ctx.no_timestamps && !ctx.single_segment &&
      static_cast<int>(tokens.size()) >= ctx.max_tokens) {
    suppressed.add(0, s.eot);
  }
  for (Token id : {s.sot, s.nosp, s.solm, s.translate, s.transcribe, s.prev}) suppressed.add(id);
  suppressed.add(s.sot + 1, s.sot + 101);

  // Timestamps come in pairs, except directly before text.
  const bool last_was_timestamp = !tokens.empty() && tokens.back().id >= s.beg;
  const bool penultimate_was_timestamp = tokens.size() < 2 || tokens[tokens.size() - 2].id >= s.beg;
  if (last_was_timestamp) {
    if (penultimate_was_timestamp) {
      suppressed.add(s.beg, v.n_vocab);
    } else {
      suppressed.add(0, s.eot);
    }
  }
  if (initial) suppressed.add(s.beg + ctx.max_initial_timestamp + 1, v.n_vocab);
  if (run.has_ts) suppressed.add(s.beg, s.beg + run.seek_delta / 2);

  // One pass per chunk: the row copied (and scaled by the temperature), suppressed, and its maxima.
  const auto beg = static_cast<std::size_t>(s.beg);
  const Chunks row(n, pool);
  std::array<RowMaxima, kMaxChunks> chunk_maxima;
  row.each([&](int c, std::size_t begin, std::size_t end) {
    if (ctx.temperature > 0) {
      for (std::size_t i = begin; i < end; ++i) logits[i] = raw[i] / ctx.temperature;
    } else {
      std::copy(raw + begin, raw + end, logits.begin() + static_cast<std::ptrdiff_t>(begin));
    }
    suppressed.apply(logits.data(), begin, end, ctx.non_speech);
    const std::size_t split = std::clamp(beg, begin, end);
    chunk_maxima[static_cast<std::size_t>(c)] = {range_max(logits.data() + begin, split - begin),
                                                 range_max(logits.data() + split, end - split)};
  });
  RowMaxima logit_maxima;
  for (int c = 0; c < row.count; ++c) {
    const RowMaxima& m = chunk_maxima[static_cast<std::size_t>(c)];
    logit_maxima.text = std::max(logit_maxima.text, m.text);
    logit_maxima.timestamps = std::max(logit_maxima.timestamps, m.timestamps);
  }

  const RowMaxima maxima = log_softmax(logits, logit_maxima, run.logprobs, run.probs, pool);
  // When the timestamps together are more likely than any text token, a timestamp must come.
  const float ts_max = maxima.timestamps;
  float timestamp_logprob = kNegInf;
  if (ts_max > kNegInf) {
    // Blocked through a small buffer; suppressed entries add e^−∞ = 0, which leaves the sum as it is.
    constexpr std::size_t kBlock = 256;
    std::array<float, kBlock> e;
    float sum = 0.0f;
    for (std::size_t i = beg; i < n; i += kBlock) {
      const std::size_t m = std::min(kBlock, n - i);
      exact_exp_shifted(run.logprobs.data() + i, static_cast<std::int64_t>(m), ts_max, e.data());
      for (std::size_t k = 0; k < m; ++k) sum += e[k];
    }
    if (sum > 0) timestamp_logprob = std::log(sum) + ts_max;
  }
  const float text_max = maxima.text;
  if (timestamp_logprob > text_max) {
    Chunks(beg, pool).each([&](int, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        logits[i] = kNegInf;
        run.logprobs[i] = kNegInf;
        run.probs[i] = 0.0f;  // the timestamp probabilities are not renormalised
      }
    });
  }
}

}  // namespace corva::asr
