/*
 * Runs the speech engine from loading a model file to finished segments, on small random-weight
 * models and synthetic audio. Such a model says nothing meaningful, so the tests compare runs with
 * one another or check the shape of the result: ids, times, counts and languages. The usual path
 * is to load a context, make a state from it, run the audio through that state and copy the
 * segments out. Tests about reuse, timings or rolling context hold on to the state and cast it to
 * WhisperState to look inside.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "asr/speech_engine.hpp"
#include "asr/whisper_state.hpp"
#include "test_models.hpp"

namespace corva::asr {
namespace {

std::shared_ptr<SpeechContext> context(int ftype = 1, int n_vocab = 51865) {
  auto ctx = make_whisper_engine()->load(testing::model_path(testing::small_spec(ftype, n_vocab)), ContextParams{});
  EXPECT_TRUE(ctx) << ctx.error();
  return ctx ? *ctx : nullptr;
}

// A steady sine, the same on every call. At 16000 samples a second, 0.05 radians per sample is
// about 127 Hz.
std::vector<float> tone(int n_samples) {
  std::vector<float> x(static_cast<std::size_t>(n_samples));
  for (int i = 0; i < n_samples; ++i) x[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.05f * static_cast<float>(i));
  return x;
}

// The parameters the audio service sets, with a single temperature to keep runs short.
FullParams params(int threads = 2) {
  FullParams p = full_default_params_greedy();
  p.best_of = 1;
  p.n_threads = threads;
  // With no increment the ladder has no second temperature, so a window whose decoding is judged a
  // failure is not decoded again.
  p.temperature_inc = 0.0f;
  return p;
}

struct Outcome {
  std::vector<Segment> segments;
  int language = -1;
};

// Gives each call a state of its own and copies the results out, because the state is gone when
// the function returns.
Outcome transcribe(const SpeechContext& ctx, const FullParams& p, const std::vector<float>& audio) {
  auto state = ctx.init_state();
  EXPECT_TRUE(state);
  auto ok = ctx.full(**state, p, audio);
  EXPECT_TRUE(ok) << ok.error();
  Outcome run;
  for (int i = 0; i < (*state)->n_segments(); ++i) run.segments.push_back((*state)->segment(i));
  run.language = (*state)->language_id();
  return run;
}

// Joins the tokens of all segments, so comparisons made with it ignore where one segment ends and
// the next begins.
std::vector<Token> all_tokens(const Outcome& run) {
  std::vector<Token> t;
  for (const Segment& s : run.segments) t.insert(t.end(), s.tokens.begin(), s.tokens.end());
  return t;
}

TEST(Transcription, SegmentTextsAreTheTextTokensAndThreadsDoNotMatter) {
  auto ctx = context();
  const auto audio = tone(16000);
  const Outcome one = transcribe(*ctx, params(1), audio);
  const Outcome four = transcribe(*ctx, params(4), audio);
  ASSERT_FALSE(one.segments.empty());
  EXPECT_EQ(all_tokens(one), all_tokens(four));
  for (const Segment& s : one.segments) {
    std::string text;
    for (Token t : s.tokens) {
      // 50257 is the end token of this vocabulary and text tokens lie below it, so special and
      // timestamp tokens add nothing to the expected text.
      if (t < 50257) text += ctx->token_text(t);
    }
    EXPECT_EQ(s.text, text);
    EXPECT_FALSE(s.text.empty());
  }
}

// The floating-point probability is compared exactly too: equal runs must match bit for bit in
// effect, not just closely. The size check comes first and leaves the function, so the loop cannot
// index past the shorter list.
void expect_same_segments(const std::vector<Segment>& a, const std::vector<Segment>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].t0, b[i].t0) << i;
    EXPECT_EQ(a[i].t1, b[i].t1) << i;
    EXPECT_EQ(a[i].text, b[i].text) << i;
    EXPECT_EQ(a[i].tokens, b[i].tokens) << i;
    EXPECT_EQ(a[i].no_speech_prob, b[i].no_speech_prob) << i;
  }
}

// Copies the segments, so that a first result can still be compared after the same state has run
// again.
std::vector<Segment> segments_of(const SpeechState& state) {
  std::vector<Segment> out;
  for (int i = 0; i < state.n_segments(); ++i) out.push_back(state.segment(i));
  return out;
}

// Two windows, so the second run also starts from the first run's rolling context and caches.
TEST(Transcription, SameStateGivesTheSameResultAgain) {
  auto ctx = context();
  auto state = ctx->init_state();
  ASSERT_TRUE(state);
  // 35 seconds is more than one 30-second window, which is what brings in a second one.
  const auto audio = tone(16000 * 35);
  ASSERT_TRUE(ctx->full(**state, params(), audio));
  const std::vector<Segment> first = segments_of(**state);
  ASSERT_GE(first.size(), 2u);
  ASSERT_TRUE(ctx->full(**state, params(), audio));
  expect_same_segments(segments_of(**state), first);
  expect_same_segments(transcribe(*ctx, params(), audio).segments, first);
}

// Each dictation gets a new state; it starts with the buffers and threads of the one before, and its
// sampled fallback draws the same numbers as a first state's.
TEST(Transcription, NewStatesReuseTheLastStatesBuffersWithTheSameResult) {
  auto ctx = context();
  FullParams p = params();
  // Steps of 0.5 give the temperatures 0, 0.5 and 1, and best_of = 2 lets more than one decoder
  // sample, so random draws can take part in the result.
  p.temperature_inc = 0.5f;
  p.best_of = 2;
  const auto audio = tone(16000 * 3);
  const float* warmed = nullptr;
  std::vector<Segment> first;
  {
    // The inner block ends this state's life before the next one is made; only then can its
    // buffers be handed on. The pointer kept from it is compared as an address and not read
    // through.
    auto state = ctx->init_state();
    ASSERT_TRUE(state);
    ASSERT_TRUE(ctx->full(**state, p, audio));
    first = segments_of(**state);
    warmed = dynamic_cast<const WhisperState&>(**state).encoder.output().data();
    ASSERT_NE(warmed, nullptr);
  }
  auto second = ctx->init_state();
  ASSERT_TRUE(second);
  EXPECT_EQ(dynamic_cast<const WhisperState&>(**second).encoder.output().data(), warmed);
  // A state made while the spare is taken starts empty and still gives the same result.
  auto third = ctx->init_state();
  ASSERT_TRUE(third);
  EXPECT_TRUE(dynamic_cast<const WhisperState&>(**third).encoder.output().empty());
  for (auto* state : {second->get(), third->get()}) {
    ASSERT_TRUE(ctx->full(*state, p, audio));
    expect_same_segments(segments_of(*state), first);
  }
}

TEST(Transcription, NoTimestampsGivesOneSegmentPerWindowWithoutTimestampTokens) {
  auto ctx = context();
  FullParams p = params();
  p.no_timestamps = true;
  const Outcome run = transcribe(*ctx, p, tone(16000));
  ASSERT_LE(run.segments.size(), 1u);
  const Token beg = 50364;
  for (const Segment& s : run.segments) {
    for (Token t : s.tokens) EXPECT_LT(t, beg);
    // Times count hundredths of a second, so 3000 is the end of the full 30-second window,
    // although the audio lasts one second.
    EXPECT_EQ(s.t1, 3000);
  }
}

TEST(Transcription, LanguageDetectionWhenNoneIsGiven) {
  auto ctx = context();
  // A missing language, an empty one and "auto" all ask for detection.
  for (std::optional<std::string> language :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"auto"}}) {
    FullParams p = params();
    p.language = language;
    const Outcome run = transcribe(*ctx, p, tone(3200));
    EXPECT_GE(run.language, 0);
    EXPECT_LT(run.language, 100);
  }
  FullParams p = params();
  p.language = "german";
  // Full language names are accepted as well as codes, and the id is the place in the language
  // list, where English is 0 and Chinese 1.
  EXPECT_EQ(transcribe(*ctx, p, tone(3200)).language, 2);
  p.language = std::nullopt;
  // Asks for detection alone: the call succeeds and sets the language, but no window is decoded
  // into segments.
  p.detect_language = true;
  const Outcome detect_only = transcribe(*ctx, p, tone(3200));
  EXPECT_TRUE(detect_only.segments.empty());
  EXPECT_GE(detect_only.language, 0);
}

TEST(Transcription, UnknownLanguageFails) {
  auto ctx = context();
  auto state = ctx->init_state();
  FullParams p = params();
  p.language = "klingon";
  auto result = ctx->full(**state, p, tone(3200));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "unknown language 'klingon'");
}

TEST(Transcription, AudioUnderOneHundredMillisecondsGivesNoSegments) {
  auto ctx = context();
  // 1500 samples are 93.75 ms, just under the 1600 that make 100 ms. Too little audio, or none,
  // still counts as success.
  EXPECT_TRUE(transcribe(*ctx, params(), tone(1500)).segments.empty());
  EXPECT_TRUE(transcribe(*ctx, params(), {}).segments.empty());
}

// The warm-up: 3200 zero samples, language detection, no prompt, the full temperature ladder.
TEST(Transcription, WarmUpOnSilenceDetectsTheLanguageAndDecodesTheWindow) {
  auto ctx = context(9);
  FullParams p = full_default_params_greedy();
  p.best_of = 1;
  p.language = std::nullopt;
  p.print_special = p.print_progress = p.print_realtime = p.print_timestamps = false;
  auto state = ctx->init_state();
  ASSERT_TRUE(state);
  ASSERT_TRUE(ctx->full(**state, p, std::vector<float>(3200, 0.0f)));
  EXPECT_GE((*state)->language_id(), 0);
  EXPECT_LT((*state)->language_id(), 100);
  const auto& timings = dynamic_cast<const WhisperState&>(**state).timings;
  EXPECT_EQ(timings.n_encode, 1);  // the detection's encoding is reused by the window
  EXPECT_GE(timings.n_prompt, 2);  // the detection, then one prompt per temperature tried
  // At most one prompt for the detection and six for the temperatures 0, 0.2, 0.4, 0.6, 0.8 and 1.
  EXPECT_LE(timings.n_prompt, 7);
  EXPECT_GT(timings.n_decode, 0);
}

TEST(Transcription, PromptTokensFromTheTokenizerLeadTheContext) {
  auto ctx = context();
  std::vector<Token> prompt;
  const int n = ctx->tokenize("Foo, Bar", 256, prompt);
  ASSERT_GT(n, 2);
  EXPECT_EQ(prompt.size(), static_cast<std::size_t>(n));
  std::vector<Token> none;
  // One token too few in the limit gives the needed count negated.
  EXPECT_EQ(ctx->tokenize("Foo, Bar", n - 1, none), -n);
  FullParams p = params();
  p.prompt_tokens = prompt;
  auto state = ctx->init_state();
  ASSERT_TRUE(state);
  ASSERT_TRUE(ctx->full(**state, p, tone(8000)));
  ASSERT_GT((*state)->n_segments(), 0);
  // One window: its rolling context is the prompt it was decoded after, then its own tokens.
  const auto& past = dynamic_cast<const WhisperState&>(**state).prompt_past;
  ASSERT_GE(past.size(), prompt.size());
  EXPECT_EQ(std::vector<Token>(past.begin(), past.begin() + n), prompt);
  // The same audio without the prompt must decode differently, which shows that the prompt reaches
  // the decoder and is not merely stored.
  EXPECT_NE(all_tokens(Outcome{segments_of(**state), -1}), all_tokens(transcribe(*ctx, params(), tone(8000))));
}

TEST(Transcription, EnglishOnlyModelsUseTheirOwnSpecialTokens) {
  auto ctx = context(1, 51864);
  EXPECT_FALSE(ctx->info().multilingual);
  const Outcome run = transcribe(*ctx, params(), tone(8000));
  for (Token t : all_tokens(run)) EXPECT_NE(t, 50257);  // sot of English-only models
}

}  // namespace
}  // namespace corva::asr
