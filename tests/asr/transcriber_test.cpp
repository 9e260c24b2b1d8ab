// The window loop of the transcriber, with the decoders' logits steered: temperature fallback,
// no-speech windows, rolling context and the chosen decoder of each window.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "asr/model/model.hpp"
#include "asr/decode/tokenizer.hpp"
#include "asr/transcriber.hpp"
#include "test_models.hpp"
#include "util/log.hpp"

namespace corva::asr {
namespace {

// What one decoder is made to say: the tokens in order, each at `logit` over a flat row
// (after the temperature). An empty sequence leaves the row flat.
struct Plan {
  std::vector<Token> sequence;
  float logit = 30.0f;
  bool no_speech = false;  // the sot row makes no_speech_prob ≈ 1
};

// The first row seen by one decoder of one attempt.
struct Attempted {
  int window = 0;
  int seek = 0;
  float temperature = 0;
  int decoder = 0;
  std::vector<Token> prompt;
};

// Steers every decoder by the plan for its window, temperature and index, and records the attempts.
class Steering {
 public:
  using Planner = std::function<Plan(int window, float temperature, int decoder)>;
  explicit Steering(Planner planner) : planner_(std::move(planner)) {}

  LogitsHook hook() {
    return [this](const RawLogits& raw) { steer(raw); };
  }

  const std::vector<Attempted>& attempts() const { return attempts_; }
  const std::vector<int>& window_seeks() const { return seeks_; }

  std::vector<float> temperatures_of(int window) const {
    std::vector<float> out;
    for (const Attempted& a : attempts_) {
      if (a.window == window && a.decoder == 0) out.push_back(a.temperature);
    }
    return out;
  }

  const Attempted* attempt(int window, float temperature, int decoder) const {
    for (const Attempted& a : attempts_) {
      if (a.window == window && a.temperature == temperature && a.decoder == decoder) return &a;
    }
    return nullptr;
  }

 private:
  void steer(const RawLogits& raw) {
    if (seeks_.empty() || seeks_.back() != raw.seek) seeks_.push_back(raw.seek);
    const int window = static_cast<int>(seeks_.size()) - 1;
    if (raw.tokens.empty()) {
      attempts_.push_back({window, raw.seek, raw.temperature, raw.decoder, {raw.prompt.begin(), raw.prompt.end()}});
    }
    const Plan plan = planner_(window, raw.temperature, raw.decoder);
    std::fill(raw.row.begin(), raw.row.end(), 0.0f);
    if (raw.tokens.size() < plan.sequence.size()) {
      const float scale = raw.temperature > 0 ? raw.temperature : 1.0f;
      raw.row[static_cast<std::size_t>(plan.sequence[raw.tokens.size()])] = plan.logit * scale;
    }
    if (!raw.sot_row.empty()) {
      std::fill(raw.sot_row.begin(), raw.sot_row.end(), 0.0f);
      if (plan.no_speech) raw.sot_row[static_cast<std::size_t>(nosp_)] = 30.0f;
    }
  }

  Planner planner_;
  std::vector<Attempted> attempts_;
  std::vector<int> seeks_;

 public:
  Token nosp_ = 0;
};

class TranscriberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelSpec spec = testing::small_spec();
    spec.n_text_layer = 1;  // two text layers would mean a first-release distilled model, always without timestamps
    auto loaded = load_model(testing::model_path(spec));
    ASSERT_TRUE(loaded) << loaded.error();
    model_ = std::make_unique<WhisperModel>(std::move(*loaded));
    s_ = model_->vocab.special;
  }

  FullParams params() const {
    FullParams p = full_default_params_greedy();
    p.n_threads = 2;
    return p;
  }

  std::vector<Segment> run(Steering& steering, int seconds, const FullParams& p) {
    steering.nosp_ = s_.nosp;
    const std::vector<float> audio(static_cast<std::size_t>(seconds) * 16000, 0.0f);
    WhisperState state;
    auto ok = transcribe(*model_, state, p, audio, steering.hook());
    EXPECT_TRUE(ok) << ok.error();
    return state.segments;
  }

  // A window that says `text` between <|0.00|> and <|1.00|>, then ends.
  std::vector<Token> said(std::vector<Token> text) const {
    std::vector<Token> seq{s_.beg};
    seq.insert(seq.end(), text.begin(), text.end());
    seq.push_back(s_.beg + 50);
    seq.push_back(s_.eot);
    return seq;
  }
  // Text then the end without a timestamp: a failure unless the window reaches the end of the audio.
  std::vector<Token> failing() const { return {400, s_.eot}; }

  // The window's tokens as the rolling context keeps them (the end token is not kept).
  std::vector<Token> kept(std::vector<Token> text) const {
    std::vector<Token> seq = said(std::move(text));
    seq.pop_back();
    return seq;
  }

  std::vector<Token> prompt_with(std::vector<Token> history) const {
    std::vector<Token> prompt;
    if (!history.empty()) prompt.push_back(s_.prev);
    prompt.insert(prompt.end(), history.begin(), history.end());
    prompt.insert(prompt.end(), {s_.sot, model_->vocab.language_token(0), s_.transcribe});
    return prompt;
  }

  std::unique_ptr<WhisperModel> model_;
  SpecialTokens s_;
};

std::vector<Token> text_of(const Segment& segment, Token eot) {
  std::vector<Token> text;
  for (Token t : segment.tokens) {
    if (t < eot) text.push_back(t);
  }
  return text;
}

TEST_F(TranscriberTest, TemperatureLadderFallsBackUntilADecoderIsSure) {
  struct Case {
    int first_sure_step;  // -1: never
    std::vector<float> visited;
  };
  const std::vector<Case> cases{
      {0, {0.0f}},
      {2, {0.0f, 0.2f, 0.4f}},
      {5, {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}},
      {-1, {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_sure_step);
    auto step_of = [](float t) { return static_cast<int>(std::lround(t / 0.2f)); };
    Steering steering([&](int, float t, int) {
      const int step = step_of(t);
      if (c.first_sure_step < 0 || step < c.first_sure_step) return Plan{};
      return Plan{said({static_cast<Token>(400 + step), 401})};
    });
    const auto segments = run(steering, 2, params());
    ASSERT_EQ(steering.window_seeks().size(), 1u);
    const auto visited = steering.temperatures_of(0);
    ASSERT_EQ(visited.size(), c.visited.size());
    for (std::size_t i = 0; i < visited.size(); ++i) EXPECT_NEAR(visited[i], c.visited[i], 1e-6f);
    for (float t : visited) {
      const int decoders = t > 0 ? 5 : 1;
      for (int j = 0; j < 5; ++j) EXPECT_EQ(steering.attempt(0, t, j) != nullptr, j < decoders) << t << " " << j;
    }
    if (c.first_sure_step >= 0) {
      ASSERT_EQ(segments.size(), 1u);
      EXPECT_EQ(text_of(segments[0], s_.eot), (std::vector<Token>{static_cast<Token>(400 + c.first_sure_step), 401}));
      EXPECT_EQ(segments[0].t0, 0);
      EXPECT_EQ(segments[0].t1, 100);
    }
  }
}

// Windows 0 and 1 are won by sampling decoders after the greedy one failed; the chosen index
// must not leak from one window into the next.
TEST_F(TranscriberTest, EachWindowChoosesItsOwnDecoderAndFeedsTheNextOnesPrompt) {
  const std::vector<std::vector<Token>> texts{{500, 501}, {600, 601}, {700}, {800}};
  const int winners[] = {3, 1};
  Steering steering([&](int window, float t, int decoder) {
    if (window >= 2) return Plan{said(texts[static_cast<std::size_t>(window)])};
    if (t == 0.0f) return Plan{failing()};
    if (decoder == winners[window]) return Plan{said(texts[static_cast<std::size_t>(window)])};
    return Plan{};
  });
  const auto segments = run(steering, 95, params());

  EXPECT_EQ(steering.window_seeks(), (std::vector<int>{0, 3000, 6000, 9000}));
  ASSERT_EQ(segments.size(), 4u);
  for (std::size_t w = 0; w < 4; ++w) {
    EXPECT_EQ(text_of(segments[w], s_.eot), texts[w]) << w;
    EXPECT_EQ(segments[w].t0, static_cast<std::int64_t>(3000 * w)) << w;
    EXPECT_EQ(segments[w].t1, static_cast<std::int64_t>(3000 * w + 100)) << w;
  }
  EXPECT_EQ(steering.temperatures_of(0), (std::vector<float>{0.0f, 0.2f}));
  EXPECT_EQ(steering.temperatures_of(1), (std::vector<float>{0.0f, 0.2f}));

  // Rolling context: every window's tokens, timestamps included, prefixed by prev; the last
  // window, under 5 s from the end, starts afresh.
  std::vector<Token> history;
  for (int w = 0; w < 3; ++w) {
    const Attempted* first = steering.attempt(w, 0.0f, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->prompt, prompt_with(history)) << w;
    const auto k = kept(texts[static_cast<std::size_t>(w)]);
    history.insert(history.end(), k.begin(), k.end());
  }
  const Attempted* last = steering.attempt(3, 0.0f, 0);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->prompt, prompt_with({}));
}

TEST_F(TranscriberTest, NoSpeechWindowEmitsNothingKeepsNoContextAndStillAdvances) {
  Steering steering([&](int window, float, int) {
    switch (window) {
      case 0: return Plan{said({500})};
      case 1: return Plan{{s_.beg, 600, s_.beg + 50, s_.beg + 50, s_.eot}, 5.0f, true};  // unsure, then <|1.00|> twice
      case 2: return Plan{said({700})};
      default: return Plan{said({800})};
    }
  });
  const auto segments = run(steering, 65, params());

  // The no-speech window moves on by its last timestamp, 1 s.
  EXPECT_EQ(steering.window_seeks(), (std::vector<int>{0, 3000, 3100, 6100}));
  EXPECT_EQ(steering.temperatures_of(1), (std::vector<float>{0.0f}));
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(text_of(segments[0], s_.eot), (std::vector<Token>{500}));
  EXPECT_EQ(text_of(segments[1], s_.eot), (std::vector<Token>{700}));
  EXPECT_EQ(segments[1].t0, 3100);
  EXPECT_EQ(text_of(segments[2], s_.eot), (std::vector<Token>{800}));
  const Attempted* after = steering.attempt(2, 0.0f, 0);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->prompt, prompt_with(kept({500})));
}

TEST_F(TranscriberTest, InitialPromptLeadsTheFirstPromptAndAnOverlongOneIsLoggedAndIgnored) {
  Steering steering([&](int, float, int) { return Plan{said({500})}; });
  FullParams p = params();
  p.initial_prompt = "Foo, Bar";
  run(steering, 2, p);
  std::vector<Token> tokens;
  ASSERT_GT(tokenize(model_->vocab, "Foo, Bar", 64, tokens), 0);
  ASSERT_FALSE(steering.attempts().empty());
  EXPECT_EQ(steering.attempts().front().prompt, prompt_with(tokens));

  util::log::CaptureSink sink;
  Steering again([&](int, float, int) { return Plan{said({500})}; });
  std::string overlong;
  for (int i = 0; i < 40; ++i) overlong += " word" + std::to_string(i);
  p.initial_prompt = overlong;
  run(again, 2, p);
  ASSERT_FALSE(again.attempts().empty());
  EXPECT_EQ(again.attempts().front().prompt, prompt_with({}));
  bool warned = false;
  for (const util::log::Record& r : sink.records()) {
    warned = warned || (r.level == util::log::Level::Warn && r.target == "corva::asr::transcriber" &&
                        r.message.find("initial prompt") != std::string::npos);
  }
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace corva::asr
