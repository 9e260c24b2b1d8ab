/*
 * Turns one decoder's picked tokens into timed segments. Each pick updates the run: timestamps
 * move result_len and seek_delta forward, and a stop rule marks it completed or failed. Scoring
 * then cuts the tokens to result_len, so it must follow the last pick, and the cutting into
 * segments reads the trimmed tokens and seek_delta.
 */
#include "asr/decode/window_rules.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace corva::asr {

// Records the picked token of step i and applies the stop rules.
void apply_stop_rules(const WindowContext& w, int i, const TokenData& token, DecoderRun& run) {
  const Token beg = w.vocab->special.beg;
  run.tokens.push_back(token);
  run.sum_logprobs += token.plog;
  if (token.id > beg) {
    // One timestamp id is two 10 ms frames: beg + 50 gives a seek_delta of 100, or 1 s.
    const int seek_delta_new = 2 * (token.id - beg);
    // result_len < i means other tokens came since the last timestamp. After one at step 4
    // result_len is 5, so a lower timestamp at step 5 passes but at step 6 fails.
    if (run.has_ts && run.seek_delta > seek_delta_new && run.result_len < i) {
      run.failed = true;  // a timestamp going back after text
      return;
    }
    run.seek_delta = seek_delta_new;
    run.result_len = i + 1;
    run.has_ts = true;
  }
  const bool reaches_end = w.seek + run.seek_delta + kMinFrames >= w.seek_end;
  if (token.id == w.vocab->special.eot || (w.params->max_tokens > 0 && i >= w.params->max_tokens) ||
      (run.has_ts && reaches_end)) {
    if (run.result_len == 0 && !w.params->no_timestamps) {
      if (!reaches_end) {
        run.failed = true;
        return;
      }
      run.result_len = i + 1;
    }
    if (w.params->single_segment || w.params->no_timestamps) {
      run.result_len = i + 1;
      run.seek_delta = kChunkFrames;
    }
    run.completed = true;
    return;
  }
  if (i == w.n_max - 1 && (run.result_len == 0 || run.seek_delta < kChunkFrames / 2)) run.failed = true;
}

// Truncates to result_len and scores by the mean log probability; repetitive output fails.
void score_run(const FullParams& params, DecoderRun& run) {
  if (run.failed) return;
  run.tokens.resize(static_cast<std::size_t>(run.result_len));
  // Summed afresh because run.sum_logprobs still counts the tokens just cut off.
  double sum = 0.0;
  for (const TokenData& t : run.tokens) sum += t.plog;
  run.sum_logprobs = sum;
  run.avg_logprobs = run.result_len > 0 ? sum / run.result_len : -INFINITY;
  const int n = run.result_len;
  const int n_take = std::min(kEntropyWindow, n);
  std::map<Token, int> counts;
  for (int i = n - n_take; i < n; ++i) ++counts[run.tokens[static_cast<std::size_t>(i)].id];
  double entropy = 0.0;
  for (const auto& [id, count] : counts) {
    const double p = static_cast<double>(count) / n_take;
    // Natural-log entropy of the last 32 ids: all distinct gives ln 32 ≈ 3.47, four ids looping
    // evenly only ln 4 ≈ 1.39.
    entropy -= p * std::log(p);
  }
  run.entropy = entropy;
  if (run.result_len > kEntropyWindow && entropy < params.entropy_thold) run.failed = true;
}

void emit_segments(const Vocabulary& vocab, const FullParams& params, int seek, const DecoderRun& best,
                   float no_speech_prob, std::vector<Segment>& out) {
  const Token beg = vocab.special.beg;
  const auto& tokens = best.tokens;
  if (tokens.empty()) return;
  auto make = [&](std::int64_t t0, std::int64_t t1, std::string text, std::size_t i0, std::size_t i1) {
    Segment s;
    s.t0 = t0;
    s.t1 = t1;
    s.text = std::move(text);
    for (std::size_t k = i0; k < i1; ++k) s.tokens.push_back(tokens[k].id);
    s.no_speech_prob = no_speech_prob;
    out.push_back(std::move(s));
  };
  std::size_t i0 = 0;
  std::int64_t t0 = seek + 2 * static_cast<std::int64_t>(tokens.front().tid - beg);
  std::string text;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token id = tokens[i].id;
    if (params.print_special || id < vocab.special.eot) text += vocab.id_to_token[static_cast<std::size_t>(id)];
    if (id > beg && !params.single_segment) {
      const std::int64_t t1 = seek + 2 * static_cast<std::int64_t>(tokens[i].tid - beg);
      if (!text.empty()) make(t0, t1, std::move(text), i0, i + 1);
      text.clear();
      t0 = t1;
      // In a run of timestamps the first ends the segment and the last starts the next; those
      // after the first join no segment.
      while (i + 1 < tokens.size() && tokens[i + 1].id > beg) {
        ++i;
        t0 = seek + 2 * static_cast<std::int64_t>(tokens[i].tid - beg);
      }
      i0 = i + 1;
    }
  }
  // Text with no closing timestamp ends where the window advances to.
  if (!text.empty()) make(t0, seek + best.seek_delta, std::move(text), i0, tokens.size());
}

}  // namespace corva::asr
