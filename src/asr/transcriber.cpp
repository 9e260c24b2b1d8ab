/*
 * Turns audio samples into text segments, window by window. `transcribe` computes the mel
 * spectrogram once, settles the language, then repeats: encode a window, decode it at rising
 * temperatures until an attempt is accepted, emit its segments and move `seek` on. WhisperState
 * carries what the steps share: the encoded window, the decoder runs with their caches, the
 * rolling text context, the logits buffer, the timings and the segments. Since decoding reads the
 * encoded window from that state, `encode_window` must run first. Decode failures come back as
 * error text.
 */
#include "asr/transcriber.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "asr/model/languages.hpp"
#include "asr/decode/logit_filter.hpp"
#include "asr/decode/sampling.hpp"
#include "asr/encode/mel.hpp"
#include "asr/decode/tokenizer.hpp"
#include "asr/decode/window_rules.hpp"
#include "util/log.hpp"

namespace corva::asr {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "corva::asr::transcriber";

constexpr int kMaxTextCtx = 16384;              // n_max_text_ctx default
constexpr int kMsPerFrame = 10;                 // one mel frame
constexpr float kWindowSeconds = 30.0f;         // audio of one window, spread over n_audio_ctx positions
constexpr int kShortTailFrames = 500;           // under 5 s left: the window is decoded without context
constexpr int kPromptInitReserve = 4;           // sot, language, task and no-timestamps after the context
constexpr float kMaxContextTemperature = 0.5f;  // hotter attempts are decoded without the context
constexpr float kLadderEpsilon = 1e-6f;         // the ladder includes 1.0 despite rounding
constexpr double kTimestampSumEpsilon = 1e-10;
// First-release distilled models: two text layers and a vocabulary other than large-v3's.
constexpr int kDistilTextLayers = 2;
constexpr int kLargeV3Vocab = 51866;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool wants_detection(const FullParams& p) {
  // The null check comes before the two dereferences; an absent, empty or "auto" language all lead
  // to detection.
  return p.detect_language || !p.language || p.language->empty() || *p.language == "auto";
}

void encode_window(const WhisperModel& model, WhisperState& state, const MelSpectrogram& mel, int seek, int n_ctx,
                   ThreadPool& pool) {
  // Language detection encodes frame 0 with the model's full context, so a first window at frame 0
  // with the same context reuses that work. The test doesn't look at `mel`: whoever changes the
  // audio must reset `encoded_seek`, as `transcribe` does.
  if (state.encoded_seek == seek && state.encoded_ctx == n_ctx) return;
  const auto start = Clock::now();
  encode(model, mel, seek, n_ctx, state.encoder, state.cross, pool);
  state.encoded_seek = seek;
  state.encoded_ctx = n_ctx;
  state.timings.encode_ms += ms_since(start);
  ++state.timings.n_encode;
}

// Decodes `tokens` from position 0 into `cache`; raw logits of `rows` go to state.logits.
bool decode_prompt(const WhisperModel& model, WhisperState& state, std::span<const Token> tokens,
                   std::span<const int> rows, KvCache& cache, ThreadPool& pool) {
  const auto start = Clock::now();
  // One row of `n_vocab` logits per entry of `rows`, in that order. The buffer is shared with the
  // single-token steps, which overwrite it.
  state.logits.resize(rows.size() * static_cast<std::size_t>(model.hparams.n_vocab));
  const bool ok = decode(model, state.cross, tokens, 0, rows, cache, state.decoder, state.logits.data(), pool);
  state.timings.prompt_ms += ms_since(start);
  ++state.timings.n_prompt;
  return ok;
}

// Picks the next token from the filtered probabilities, by sampling or as the first maximum, and
// records timestamp statistics beside it. `tid` is the likeliest timestamp even when text was
// picked, `ptsum` the total timestamp probability and `pt` the share of `tid` in it: timestamps at
// 0.1 and 0.3 give a `ptsum` of 0.4 and a `pt` of 0.75.
TokenData pick_token(const Vocabulary& vocab, const DecoderRun& run, bool sample, std::mt19937& rng, ThreadPool& pool) {
  const Token beg = vocab.special.beg;
  const auto& probs = run.probs;
  TokenData t;
  if (sample) {
    t.id = sample_discrete(probs, rng);
  } else {
    t.id = static_cast<Token>(first_argmax(probs, &pool));
  }
  t.p = probs[static_cast<std::size_t>(t.id)];
  t.plog = run.logprobs[static_cast<std::size_t>(t.id)];
  float ts_max = 0.0f;
  double ts_sum = 0.0;
  for (std::size_t i = static_cast<std::size_t>(beg); i < probs.size(); ++i) {
    if (probs[i] > ts_max) {
      ts_max = probs[i];
      t.tid = static_cast<Token>(i);
    }
    ts_sum += probs[i];
  }
  t.ptsum = static_cast<float>(ts_sum);
  // The epsilon avoids 0 / 0 when the filter has left no timestamp any probability.
  t.pt = static_cast<float>(ts_max / (ts_sum + kTimestampSumEpsilon));
  // A picked timestamp stands for itself, with its own probability instead of its share, even if
  // sampling passed over a likelier one.
  if (t.id >= beg) {
    t.tid = t.id;
    t.pt = t.p;
  }
  return t;
}

std::vector<Token> build_prompt(const WhisperModel& model, const WhisperState& state, float temperature,
                                const std::vector<Token>& prompt_init) {
  std::vector<Token> prompt;
  // On the default ladder the attempts at 0, 0.2 and 0.4 see the context, while those at 0.6 and
  // above do not.
  if (temperature < kMaxContextTemperature && !state.prompt_past.empty()) {
    const int max_prompt = std::min(kMaxTextCtx, model.hparams.n_text_ctx / 2);
    // One place is kept for the `prev` token: with `n_text_ctx` 448 the limit is 224, so at most
    // the 223 newest context tokens are taken.
    const auto n_take = std::min<std::size_t>(static_cast<std::size_t>(max_prompt - 1), state.prompt_past.size());
    prompt.push_back(model.vocab.special.prev);
    prompt.insert(prompt.end(), state.prompt_past.end() - static_cast<std::ptrdiff_t>(n_take), state.prompt_past.end());
  }
  prompt.insert(prompt.end(), prompt_init.begin(), prompt_init.end());
  return prompt;
}

// Softmax of a single entry, leaving the row as it is. Subtracting the maximum keeps exp from
// overflowing.
float no_speech_probability(const float* sot_logits, int n_vocab, Token nosp) {
  float max = -INFINITY;
  for (int i = 0; i < n_vocab; ++i) max = std::max(max, sot_logits[i]);
  double sum = 0.0;
  for (int i = 0; i < n_vocab; ++i) sum += std::exp(static_cast<double>(sot_logits[i] - max));
  return static_cast<float>(std::exp(static_cast<double>(sot_logits[nosp] - max)) / sum);
}

// Outcome of the latest temperature tried: `best` indexes `state.runs`, and `prompt` is kept
// because `finish_window` rebuilds the rolling context from it.
struct Attempt {
  int best = 0;
  float no_speech_prob = 0.0f;
  std::vector<Token> prompt;
};

// Decodes encoded windows with one or more parallel decoders. It keeps references to the model,
// state, parameters, pool and hook, so these must outlive it, and it reuses its filter settings
// and step buffers across windows. `set_prompt_init_size` has to be called before `run`, which
// finds the `sot` row from that size.
class WindowDecoder {
 public:
  WindowDecoder(const WhisperModel& model, WhisperState& state, const FullParams& params, ThreadPool& pool,
                const LogitsHook& steer)
      : model_(model), state_(state), params_(params), pool_(pool), steer_(steer) {
    filter_.vocab = &model.vocab;
    filter_.no_timestamps = params.no_timestamps;
    filter_.suppress_blank = params.suppress_blank;
    filter_.max_tokens = params.max_tokens;
    filter_.single_segment = params.single_segment;
    // Seconds per audio position: 30 s over 1500 positions is 0.02 s, so a `max_initial_ts` of 1.0
    // allows timestamps up to index 50.
    const float precision = kWindowSeconds / static_cast<float>(model.hparams.n_audio_ctx);
    filter_.max_initial_timestamp = static_cast<int>(std::round(params.max_initial_ts / precision));
    // A vocabulary without a lone-space token leaves the filter's default in place.
    if (auto it = model.vocab.token_to_id.find(" "); it != model.vocab.token_to_id.end())
      filter_.space_token = it->second;
    if (params.suppress_nst) filter_.non_speech = non_speech_tokens(model.vocab);
  }

  // Decodes the encoded window at one temperature; false on an internal decode failure.
  bool run(float temperature, const std::vector<Token>& prompt, const WindowContext& w, Attempt& attempt) {
    // At temperature 0 the pick is deterministic, so extra decoders would only repeat the first.
    const int n_decoders = temperature > 0 ? std::max(1, params_.best_of) : 1;
    filter_.temperature = temperature;
    if (state_.runs.size() < static_cast<std::size_t>(n_decoders))
      state_.runs.resize(static_cast<std::size_t>(n_decoders));
    // Each generator is seeded with its index when created and not reseeded here, so its sequence
    // runs on across temperatures and windows.
    while (state_.rngs.size() < static_cast<std::size_t>(n_decoders))
      state_.rngs.emplace_back(static_cast<unsigned>(state_.rngs.size()));
    for (int j = 0; j < n_decoders; ++j) reset(state_.runs[static_cast<std::size_t>(j)]);

    // `sot` is the first of the trailing init tokens: a prompt of 10 tokens with 4 of them init
    // has `sot` in row 6 and its last token in row 9.
    const int sot_row = static_cast<int>(prompt.size()) - prompt_init_size_;
    const int last_row = static_cast<int>(prompt.size()) - 1;
    std::vector<int> rows{sot_row};
    // When `sot` is itself the last token, one row serves both purposes and `last` points at it.
    if (last_row != sot_row) rows.push_back(last_row);
    DecoderRun& first = state_.runs[0];
    if (!decode_prompt(model_, state_, prompt, rows, first.cache, pool_)) return false;
    const int V = model_.hparams.n_vocab;
    const std::span<float> sot_logits(state_.logits.data(), static_cast<std::size_t>(V));
    const float* last = state_.logits.data() + static_cast<std::size_t>(rows.size() - 1) * V;
    const RawLogits where{w.seek, temperature, 0, prompt, {}, {}, {}};
    for (int j = 0; j < n_decoders; ++j) {
      DecoderRun& run = state_.runs[static_cast<std::size_t>(j)];
      // The prompt is decoded once, by decoder 0; the others start from its cache and diverge with
      // their first pick.
      if (j > 0) run.cache = first.cache;
      filter_logits(filter_, steered(where, j, run, last, j == 0 ? sot_logits : std::span<float>{}), run, &pool_);
    }
    // Computed after the steering calls, so what a hook writes to `sot_row` counts here.
    attempt.no_speech_prob = no_speech_probability(sot_logits.data(), V, model_.vocab.special.nosp);

    const int prompt_size = static_cast<int>(prompt.size());
    // Each round picks one token per live decoder from the probabilities of the previous decode,
    // applies the stop rules, then decodes the picks. The first round uses the prompt's logits.
    // Live decoders have therefore all taken the same number of tokens, which lets them share the
    // position `prompt_size + i`.
    for (int i = 0; i < w.n_max; ++i) {
      bool any_live = false;
      const auto pick_start = Clock::now();
      for (int j = 0; j < n_decoders; ++j) {
        DecoderRun& run = state_.runs[static_cast<std::size_t>(j)];
        if (run.completed || run.failed) continue;
        apply_stop_rules(
            w, i, pick_token(model_.vocab, run, temperature > 0, state_.rngs[static_cast<std::size_t>(j)], pool_), run);
        any_live = any_live || !(run.completed || run.failed);
      }
      state_.timings.pick_ms += ms_since(pick_start);
      if (!any_live) break;
      // The live decoders step together, so each weight is read once for all of them.
      live_.clear();
      step_tokens_.clear();
      step_caches_.clear();
      // The stop rules may just have ended some runs, so the live set is gathered afresh. It also
      // maps logit rows to decoders: with 0 and 2 live, row 1 belongs to decoder 2.
      for (int j = 0; j < n_decoders; ++j) {
        DecoderRun& run = state_.runs[static_cast<std::size_t>(j)];
        if (run.completed || run.failed) continue;
        live_.push_back(j);
        // Relies on the stop rules having left the new pick at the back of `tokens`.
        step_tokens_.push_back(run.tokens.back().id);
        step_caches_.push_back(&run.cache);
      }
      const auto start = Clock::now();
      state_.logits.resize(live_.size() * static_cast<std::size_t>(V));
      if (!decode_step(model_, state_.cross, step_tokens_, prompt_size + i, step_caches_, state_.decoder,
                       state_.logits.data(), pool_)) {
        return false;
      }
      const auto filter_start = Clock::now();
      state_.timings.decode_ms += std::chrono::duration<double, std::milli>(filter_start - start).count();
      state_.timings.n_decode += static_cast<int>(live_.size());
      for (std::size_t k = 0; k < live_.size(); ++k) {
        DecoderRun& run = state_.runs[static_cast<std::size_t>(live_[k])];
        const float* raw = state_.logits.data() + k * static_cast<std::size_t>(V);
        filter_logits(filter_, steered(where, live_[k], run, raw, {}), run, &pool_);
      }
      state_.timings.pick_ms += ms_since(filter_start);
    }

    double best_score = -INFINITY;
    for (int j = 0; j < n_decoders; ++j) {
      DecoderRun& run = state_.runs[static_cast<std::size_t>(j)];
      score_run(params_, run);
      // Failed runs cannot win, and on equal scores the lower index stays. If no run qualifies,
      // `best` keeps its former value.
      if (!run.failed && run.avg_logprobs > best_score) {
        best_score = run.avg_logprobs;
        attempt.best = j;
      }
    }
    return true;
  }

  void set_prompt_init_size(int n) { prompt_init_size_ = n; }

 private:
  // `raw`, or a copy of it changed by the steering hook.
  const float* steered(const RawLogits& where, int decoder, const DecoderRun& run, const float* raw,
                       std::span<float> sot_row) {
    if (!steer_) return raw;
    // Several decoders start from the same prompt row, so edits through `view.row` go to a copy.
    // There is one buffer: the result must be used before the next call, as `run` does by
    // filtering at once.
    steered_row_.assign(raw, raw + model_.hparams.n_vocab);
    RawLogits view = where;
    view.decoder = decoder;
    view.tokens = run.tokens;
    view.row = steered_row_;
    view.sot_row = sot_row;
    steer_(view);
    return steered_row_.data();
  }

  void reset(DecoderRun& run) const {
    run.tokens.clear();
    run.result_len = 0;
    // Unless decoding sets another value, the window counts as fully consumed and `seek` moves a
    // whole chunk.
    run.seek_delta = kChunkFrames;
    run.has_ts = false;
    run.failed = false;
    run.completed = false;
    run.sum_logprobs = 0;
    run.avg_logprobs = -INFINITY;
    run.entropy = 0;
    // A context size of 0 marks a cache not set up yet; later windows reuse it.
    if (run.cache.n_ctx == 0) init_kv_cache(model_, run.cache);
  }

  const WhisperModel& model_;
  WhisperState& state_;
  const FullParams& params_;
  ThreadPool& pool_;
  const LogitsHook& steer_;
  std::vector<float> steered_row_;
  std::vector<int> live_;  // the decoders of this step, and their tokens and caches
  std::vector<Token> step_tokens_;
  std::vector<KvCache*> step_caches_;
  FilterContext filter_;
  int prompt_init_size_ = 1;
};

std::vector<float> temperature_ladder(const FullParams& params) {
  std::vector<float> ladder;
  if (params.temperature_inc > 0.0f) {
    // The defaults give 0, 0.2, 0.4, 0.6, 0.8 and 1.0, six attempts at most. Repeated float
    // additions can land just above 1.0, hence the epsilon. An increment of 0 means a single
    // attempt.
    for (float t = params.temperature; t < 1.0f + kLadderEpsilon; t += params.temperature_inc) ladder.push_back(t);
  } else {
    ladder.push_back(params.temperature);
  }
  return ladder;
}

// Sets state.lang_id from the parameters or by detection; false when the run ends with the detection.
std::expected<bool, std::string> choose_language(const WhisperModel& model, WhisperState& state,
                                                 const FullParams& params, const MelSpectrogram& mel);

// The user's prompt goes in front of the rolling context; an overlong one is logged and ignored.
void add_user_prompt(const WhisperModel& model, const FullParams& params, WhisperState& state) {
  // Without `no_context`, the context left by the previous transcription on this state carries on
  // into this one.
  if (params.no_context) state.prompt_past.clear();
  std::vector<Token> user_prompt = params.prompt_tokens;
  if (user_prompt.empty() && params.initial_prompt && !params.initial_prompt->empty()) {
    const int n_text_ctx = model.hparams.n_text_ctx;
    const int n_tokens = tokenize(model.vocab, *params.initial_prompt, n_text_ctx, user_prompt);
    if (n_tokens < 0) {
      util::log::warn(kLogTarget, "initial prompt of {} tokens is longer than the limit of {} tokens; it is ignored",
                      -n_tokens, n_text_ctx);
    }
  }
  // Placed at the front, the user's tokens are the first to go when space is short: 50 of them
  // before 200 context tokens make 250, and a limit of 223 drops the 27 oldest.
  state.prompt_past.insert(state.prompt_past.begin(), user_prompt.begin(), user_prompt.end());
}

// The parameters as this model runs them: first-release distilled models never predict timestamps.
FullParams effective_params(const Hparams& hp, const FullParams& params) {
  FullParams effective = params;
  if (hp.n_text_layer == kDistilTextLayers && hp.n_vocab != kLargeV3Vocab) effective.no_timestamps = true;
  return effective;
}

// [sot], then language and task for multilingual models, then no-timestamps when asked.
std::vector<Token> prompt_init_tokens(const Vocabulary& vocab, int lang_id, const FullParams& effective) {
  // At most four tokens, the number `kPromptInitReserve` sets aside. A model that is not
  // multilingual, with timestamps on, gets `sot` alone and ignores `lang_id`.
  std::vector<Token> init{vocab.special.sot};
  if (vocab.multilingual) {
    init.push_back(vocab.language_token(lang_id));
    init.push_back(effective.translate ? vocab.special.translate : vocab.special.transcribe);
  }
  if (effective.no_timestamps) init.push_back(vocab.special.not_timestamps);
  return init;
}

// One encoded window through the temperature ladder until an attempt is not to be retried. The
// chosen decoder starts at 0 and carries across this window's temperatures only.
std::expected<Attempt, std::string> decode_window(WindowDecoder& decoder, const WhisperModel& model,
                                                  WhisperState& state, const FullParams& effective,
                                                  const std::vector<float>& ladder,
                                                  const std::vector<Token>& prompt_init, const WindowContext& w) {
  Attempt attempt;
  for (std::size_t step = 0; step < ladder.size(); ++step) {
    // Rebuilt for each step, because the hotter attempts leave out the context.
    attempt.prompt = build_prompt(model, state, ladder[step], prompt_init);
    if (!decoder.run(ladder[step], attempt.prompt, w, attempt)) {
      return std::unexpected("decoder ran out of text context");
    }
    const DecoderRun& best = state.runs[static_cast<std::size_t>(attempt.best)];
    const bool last = step + 1 == ladder.size();
    // Low confidence alone does not force a retry. With the default thresholds, an average of -1.3
    // is retried at a no-speech probability of 0.2 but accepted at 0.8, where `finish_window`
    // treats the window as silence. A failed run is retried in either case.
    const bool fallback = best.failed || (best.avg_logprobs < effective.logprob_thold &&
                                          attempt.no_speech_prob < effective.no_speech_thold);
    // The last temperature is accepted whatever its result, so a window always yields an attempt.
    if (last || !fallback) break;
  }
  return attempt;
}

// Updates the rolling context, emits the segments of the chosen decoder and returns how far seek moves.
int finish_window(const Vocabulary& vocab, const FullParams& effective, const Attempt& attempt,
                  std::size_t prompt_init_size, const WindowContext& w, WhisperState& state) {
  const DecoderRun& best = state.runs[static_cast<std::size_t>(attempt.best)];
  const bool is_no_speech =
      attempt.no_speech_prob > effective.no_speech_thold && best.avg_logprobs < effective.logprob_thold;

  state.prompt_past.clear();
  // Recovers the context this attempt really used by cutting `prev` from the front and the init
  // tokens from the end: 1 + 5 + 4 tokens leave 5. An attempt made without context starts the next
  // one from nothing.
  if (attempt.prompt.front() == vocab.special.prev) {
    state.prompt_past.assign(attempt.prompt.begin() + 1,
                             attempt.prompt.end() - static_cast<std::ptrdiff_t>(prompt_init_size));
  }
  // A silent window emits no segments and adds no tokens, but the recovered context above stays.
  if (!is_no_speech) {
    for (int i = 0; i < best.result_len && i < static_cast<int>(best.tokens.size()); ++i) {
      state.prompt_past.push_back(best.tokens[static_cast<std::size_t>(i)].id);
    }
    emit_segments(vocab, effective, w.seek, best, attempt.no_speech_prob, state.segments);
  }
  // A single trailing timestamp after text: the window is taken as spoken to its end.
  const auto& tokens = best.tokens;
  // The comparison is strict, so a closing timestamp equal to `beg`, the first one, does not
  // count.
  if (tokens.size() >= 2 && tokens[tokens.size() - 2].id < vocab.special.beg && tokens.back().id > vocab.special.beg) {
    // Limited to the remaining audio, so `seek` does not pass `seek_end` here.
    return std::min(w.seek_end - w.seek, kChunkFrames);
  }
  return best.seek_delta;
}

}  // namespace

// Decodes `sot` alone on the window at frame 0, whatever offset the caller asked for, and compares
// the logits of the language tokens, which follow `sot` in id order: language `i` is token `sot +
// 1 + i`. It borrows the cache of run 0, which the next prompt decodes again from position 0.
std::expected<int, std::string> detect_language(const WhisperModel& model, WhisperState& state,
                                                const MelSpectrogram& mel, int n_threads) {
  if (mel.n_len_org <= 0) return std::unexpected("audio too short for language detection");
  ThreadPool& pool = state.pool(n_threads);
  encode_window(model, state, mel, 0, model.hparams.n_audio_ctx, pool);
  if (state.runs.empty()) state.runs.resize(1);
  DecoderRun& run = state.runs[0];
  if (run.cache.n_ctx == 0) init_kv_cache(model, run.cache);
  const Token sot = model.vocab.special.sot;
  const int row = 0;
  if (!decode_prompt(model, state, std::span<const Token>(&sot, 1), std::span<const int>(&row, 1), run.cache, pool)) {
    return std::unexpected("language detection failed to decode");
  }
  int best = 0;
  for (int i = 1; i < kLanguageCount; ++i) {
    // A strict comparison, so the lower language id wins a tie.
    if (state.logits[static_cast<std::size_t>(sot + 1 + i)] > state.logits[static_cast<std::size_t>(sot + 1 + best)])
      best = i;
  }
  return best;
}

namespace {

std::expected<bool, std::string> choose_language(const WhisperModel& model, WhisperState& state,
                                                 const FullParams& params, const MelSpectrogram& mel) {
  if (!wants_detection(params)) {
    state.lang_id = language_id(*params.language);
    if (state.lang_id < 0) return std::unexpected(fmt::format("unknown language '{}'", *params.language));
    return true;
  }
  auto detected = detect_language(model, state, mel, params.n_threads);
  if (!detected) return std::unexpected(detected.error());
  state.lang_id = *detected;
  // False when only the language was asked for; `transcribe` then returns success without
  // segments, and the answer is in `lang_id`.
  return !params.detect_language;
}

}  // namespace

std::expected<void, std::string> transcribe(const WhisperModel& model, WhisperState& state, const FullParams& params,
                                            std::span<const float> samples, const LogitsHook& steer) {
  const Hparams& hp = model.hparams;
  state.segments.clear();
  state.timings = {};
  // New audio makes the kept encoding stale, and -1 matches no window.
  state.encoded_seek = -1;
  ThreadPool& pool = state.pool(params.n_threads);

  const auto mel_start = Clock::now();
  const MelSpectrogram mel = log_mel_spectrogram(samples, model.mel_filters, hp.n_mels, pool);
  state.timings.mel_ms = ms_since(mel_start);

  auto go_on = choose_language(model, state, params, mel);
  if (!go_on) return std::unexpected(go_on.error());
  if (!*go_on) return {};

  // An offset of 2500 ms starts at frame 250.
  const int seek_start = params.offset_ms / kMsPerFrame;
  const int seek_end = params.duration_ms > 0 ? seek_start + params.duration_ms / kMsPerFrame : mel.n_len_org;
  // Too little audio is not an error: the run succeeds with no segments.
  if (seek_end < seek_start + kMinFrames) return {};

  add_user_prompt(model, params, state);
  const FullParams effective = effective_params(hp, params);
  const std::vector<Token> prompt_init = prompt_init_tokens(model.vocab, state.lang_id, effective);
  // `audio_ctx` can shrink the encoder context but not exceed the model's.
  const int n_ctx = params.audio_ctx > 0 ? std::min(params.audio_ctx, hp.n_audio_ctx) : hp.n_audio_ctx;
  const std::vector<float> ladder = temperature_ladder(effective);
  // Leaves room for the longest prompt: with `n_text_ctx` 448, 224 context tokens and 4 init
  // tokens plus 220 steps fill the 448 positions exactly.
  const int n_max_steps = hp.n_text_ctx / 2 - kPromptInitReserve;
  WindowDecoder decoder(model, state, effective, pool, steer);
  decoder.set_prompt_init_size(static_cast<int>(prompt_init.size()));

  for (int seek = seek_start; seek + kMinFrames < seek_end;) {
    encode_window(model, state, mel, seek, n_ctx, pool);
    // Does not apply to the first window, so a short recording still sees the user's prompt.
    if (seek > seek_start && seek + kShortTailFrames >= seek_end) state.prompt_past.clear();
    const WindowContext w{&model.vocab, &effective, seek, seek_end, n_max_steps};
    auto attempt = decode_window(decoder, model, state, effective, ladder, prompt_init, w);
    // Segments of earlier windows remain in the state when a later one fails.
    if (!attempt) return std::unexpected(attempt.error());
    seek += finish_window(model.vocab, effective, *attempt, prompt_init.size(), w, state);
  }
  return {};
}

}  // namespace corva::asr
