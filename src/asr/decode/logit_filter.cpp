#include "asr/decode/logit_filter.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

namespace corva::asr {
namespace {

constexpr float kNegInf = -INFINITY;

void suppress_range(std::vector<float>& logits, Token begin, Token end) {
  for (Token i = std::max<Token>(begin, 0); i < std::min<Token>(end, static_cast<Token>(logits.size())); ++i) {
    logits[static_cast<std::size_t>(i)] = kNegInf;
  }
}

void suppress(std::vector<float>& logits, Token id) {
  if (id >= 0 && id < static_cast<Token>(logits.size())) logits[static_cast<std::size_t>(id)] = kNegInf;
}

// Log-softmax over the finite entries, and their probabilities, in one pass of exponentials.
void log_softmax(const std::vector<float>& logits, std::vector<float>& logprobs, std::vector<float>& probs) {
  float max = kNegInf;
  for (float v : logits) max = std::max(max, v);
  float sum = 0.0f;
  for (std::size_t i = 0; i < logits.size(); ++i) {
    const float e = logits[i] == kNegInf ? 0.0f : std::exp(logits[i] - max);
    probs[i] = e;
    sum += e;
  }
  const float lse = std::log(sum) + max;
  const float inv = 1.0f / sum;
  for (std::size_t i = 0; i < logits.size(); ++i) {
    logprobs[i] = logits[i] == kNegInf ? kNegInf : logits[i] - lse;
    probs[i] *= inv;
  }
}

}  // namespace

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

void filter_logits(const FilterContext& ctx, const float* raw, DecoderRun& run) {
  const Vocabulary& v = *ctx.vocab;
  const SpecialTokens& s = v.special;
  const auto n = static_cast<std::size_t>(v.n_vocab);
  run.logits.assign(raw, raw + n);
  run.logprobs.resize(n);
  run.probs.resize(n);
  std::vector<float>& logits = run.logits;
  const auto& tokens = run.tokens;
  const bool initial = tokens.empty();

  if (ctx.temperature > 0) {
    for (float& x : logits) x /= ctx.temperature;
  }
  if (ctx.suppress_blank && initial) {
    suppress(logits, s.eot);
    suppress(logits, ctx.space_token);
  }
  suppress(logits, s.not_timestamps);
  if (ctx.no_timestamps) suppress_range(logits, s.beg, v.n_vocab);
  if (ctx.max_tokens > 0 && !ctx.no_timestamps && !ctx.single_segment &&
      static_cast<int>(tokens.size()) >= ctx.max_tokens) {
    suppress_range(logits, 0, s.eot);
  }
  for (Token id : {s.sot, s.nosp, s.solm, s.translate, s.transcribe, s.prev}) suppress(logits, id);
  suppress_range(logits, s.sot + 1, s.sot + 101);
  for (Token id : ctx.non_speech) suppress(logits, id);

  // Timestamps come in pairs, except directly before text.
  const bool last_was_timestamp = !tokens.empty() && tokens.back().id >= s.beg;
  const bool penultimate_was_timestamp = tokens.size() < 2 || tokens[tokens.size() - 2].id >= s.beg;
  if (last_was_timestamp) {
    if (penultimate_was_timestamp) {
      suppress_range(logits, s.beg, v.n_vocab);
    } else {
      suppress_range(logits, 0, s.eot);
    }
  }
  if (initial) suppress_range(logits, s.beg + ctx.max_initial_timestamp + 1, v.n_vocab);
  if (run.has_ts) suppress_range(logits, s.beg, s.beg + run.seek_delta / 2);

  log_softmax(logits, run.logprobs, run.probs);
  // When the timestamps together are more likely than any text token, a timestamp must come.
  float ts_max = kNegInf;
  for (std::size_t i = static_cast<std::size_t>(s.beg); i < n; ++i) ts_max = std::max(ts_max, run.logprobs[i]);
  float timestamp_logprob = kNegInf;
  if (ts_max > kNegInf) {
    float sum = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(s.beg); i < n; ++i) {
      if (run.logprobs[i] > kNegInf) sum += std::exp(run.logprobs[i] - ts_max);
    }
    if (sum > 0) timestamp_logprob = std::log(sum) + ts_max;
  }
  float text_max = kNegInf;
  for (std::size_t i = 0; i < static_cast<std::size_t>(s.beg); ++i) text_max = std::max(text_max, run.logprobs[i]);
  if (timestamp_logprob > text_max) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.beg); ++i) {
      logits[i] = kNegInf;
      run.logprobs[i] = kNegInf;
      run.probs[i] = 0.0f;  // the timestamp probabilities are not renormalised
    }
  }
}

}  // namespace corva::asr
