#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "asr/decode/logit_filter.hpp"
#include "model_writer/model_writer.hpp"

namespace corva::asr {
namespace {

const Vocabulary& vocab() {
  static const Vocabulary v = make_vocabulary(51865, byte_level_vocabulary(50257));
  return v;
}

struct FilterFixture : ::testing::Test {
  FilterFixture() {
    ctx.vocab = &vocab();
    ctx.max_initial_timestamp = 50;
    ctx.space_token = vocab().token_to_id.at(" ");
  }
  DecoderRun run_with(std::vector<Token> history, std::vector<float> raw = {}) {
    DecoderRun run;
    run.seek_delta = 3000;
    for (Token t : history) run.tokens.push_back(TokenData{t, 0, 0, 0, 0, 0});
    if (raw.empty()) raw = text_favoured();
    filter_logits(ctx, raw.data(), run);
    return run;
  }
  // Text tokens at 0 and timestamps at -10: together the timestamps stay less likely than a text token.
  std::vector<float> text_favoured() const {
    std::vector<float> raw(static_cast<std::size_t>(vocab().n_vocab), 0.0f);
    for (Token t = s.beg; t < vocab().n_vocab; ++t) raw[static_cast<std::size_t>(t)] = -10.0f;
    return raw;
  }
  static bool blocked(const DecoderRun& run, Token id) { return run.probs[static_cast<std::size_t>(id)] == 0.0f; }

  FilterContext ctx;
  const SpecialTokens& s = vocab().special;
  const Token word = vocab().token_to_id.at(" the");
};

TEST_F(FilterFixture, FirstStepBlocksBlankControlTokensAndLateTimestamps) {
  const DecoderRun run = run_with({});
  for (Token id : {s.eot, ctx.space_token, s.not_timestamps, s.sot, s.nosp, s.solm, s.translate, s.transcribe, s.prev,
                   s.sot + 1, s.sot + 100, s.beg + 51, s.beg + 1500}) {
    EXPECT_TRUE(blocked(run, id)) << id;
  }
  for (Token id : {word, s.beg, s.beg + 50}) EXPECT_FALSE(blocked(run, id)) << id;
}

TEST_F(FilterFixture, LaterStepsAllowEndAndSpace) {
  const DecoderRun run = run_with({s.beg, word});
  EXPECT_FALSE(blocked(run, s.eot));
  EXPECT_FALSE(blocked(run, ctx.space_token));
  EXPECT_FALSE(blocked(run, s.beg + 1500));
}

TEST_F(FilterFixture, NoTimestampsBlocksEveryTimestamp) {
  ctx.no_timestamps = true;
  const DecoderRun run = run_with({word});
  for (Token id : {s.beg, s.beg + 1, s.beg + 1500}) EXPECT_TRUE(blocked(run, id));
  EXPECT_FALSE(blocked(run, word));
}

TEST_F(FilterFixture, TimestampsComeInPairs) {
  // After text then a timestamp: only a timestamp or the end may follow.
  const DecoderRun after_text = run_with({word, s.beg + 10});
  EXPECT_TRUE(blocked(after_text, word));
  EXPECT_FALSE(blocked(after_text, s.eot));
  EXPECT_FALSE(blocked(after_text, s.beg + 12));
  // After two timestamps, or a single leading one: no timestamp.
  for (const auto& history : {std::vector<Token>{word, s.beg + 10, s.beg + 10}, std::vector<Token>{s.beg}}) {
    const DecoderRun run = run_with(history);
    EXPECT_TRUE(blocked(run, s.beg + 20));
    EXPECT_FALSE(blocked(run, word));
  }
}

TEST_F(FilterFixture, TimestampsNeverGoBack) {
  DecoderRun run;
  run.has_ts = true;
  run.seek_delta = 40;
  run.tokens = {TokenData{s.beg + 20, 0, 0, 0, 0, 0}, TokenData{word, 0, 0, 0, 0, 0}};
  const std::vector<float> raw = text_favoured();
  filter_logits(ctx, raw.data(), run);
  EXPECT_TRUE(blocked(run, s.beg + 19));
  EXPECT_FALSE(blocked(run, s.beg + 20));  // an equal timestamp is allowed
}

TEST_F(FilterFixture, LikelyTimestampsForceATimestamp) {
  std::vector<float> raw(static_cast<std::size_t>(vocab().n_vocab), -10.0f);
  raw[static_cast<std::size_t>(word)] = 1.0f;
  for (Token t = s.beg; t <= s.beg + 50; ++t) raw[static_cast<std::size_t>(t)] = 0.5f;  // more mass together
  const DecoderRun run = run_with({}, raw);
  EXPECT_TRUE(blocked(run, word));
  EXPECT_FALSE(blocked(run, s.beg));
  // The timestamp probabilities keep their share: they are not renormalised.
  double sum = 0;
  for (float p : run.probs) sum += p;
  EXPECT_LT(sum, 0.999);
  EXPECT_NEAR(std::exp(run.logprobs[static_cast<std::size_t>(s.beg)]), run.probs[static_cast<std::size_t>(s.beg)],
              1e-6);

  raw[static_cast<std::size_t>(word)] = 6.0f;  // now the text token wins
  EXPECT_FALSE(blocked(run_with({}, raw), word));
}

TEST_F(FilterFixture, TemperatureFlattensTheDistribution) {
  std::vector<float> raw = text_favoured();
  raw[static_cast<std::size_t>(word)] = 4.0f;
  const float sharp = run_with({s.beg}, raw).probs[static_cast<std::size_t>(word)];
  ctx.temperature = 2.0f;
  const float flat = run_with({s.beg}, raw).probs[static_cast<std::size_t>(word)];
  EXPECT_LT(flat, sharp);
}

// The long passes run in chunks on the pool; a chunk's maximum, sum or tail must not get lost.
TEST_F(FilterFixture, PoolGivesTheOneThreadRow) {
  ThreadPool pool(4);
  std::vector<float> raw = text_favoured();
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] += static_cast<float>((i * 7919) % 997) / 100.0f;
  const std::size_t peak = 50000;  // a text token in the last chunk
  raw[peak] = 12.0f;               // above the rest, yet not so far that the other terms vanish from the sum
  raw[5] = -200.0f;                // far below: probability 0, a finite log probability
  raw[static_cast<std::size_t>(s.beg) - 1] = -INFINITY;
  for (const auto& history : {std::vector<Token>{word}, std::vector<Token>{s.beg + 4, word}}) {
    DecoderRun one, many;
    for (DecoderRun* run : {&one, &many}) {
      run->seek_delta = 3000;
      for (Token t : history) run->tokens.push_back(TokenData{t, 0, 0, 0, 0, 0});
    }
    filter_logits(ctx, raw.data(), one);
    filter_logits(ctx, raw.data(), many, &pool);
    ASSERT_EQ(many.probs.size(), one.probs.size());
    // The sums run block by block whatever the number of threads: the rows are the same floats.
    for (std::size_t i = 0; i < one.probs.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(many.probs[i]), std::bit_cast<std::uint32_t>(one.probs[i])) << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(many.logprobs[i]), std::bit_cast<std::uint32_t>(one.logprobs[i])) << i;
    }
    EXPECT_EQ(first_argmax(many.probs, &pool), peak);
    EXPECT_EQ(many.probs[5], 0.0f);
    EXPECT_TRUE(std::isfinite(many.logprobs[5]));
  }
}

TEST(FirstArgmax, LowestIndexOfTheLargestAcrossChunks) {
  ThreadPool pool(4);
  struct Case {
    std::size_t size;
    std::vector<std::size_t> peaks;  // set to the same largest value
    std::size_t expected;
    std::vector<std::size_t> nans = {};  // NaN entries: never the largest, unless in the first place
  };
  const Case cases[] = {
      {20000, {19999}, 19999},      // the last entry of the last chunk
      {20000, {8191, 8192}, 8191},  // a tie across a chunk boundary (chunks of two 4096-entry blocks)
      {20000, {15000, 3}, 3},       // a tie between the first and a later chunk
      {20000, {}, 0},               // all equal
      {7, {6}, 6},                  // too short to split
      {0, {}, 0},
      {20000, {9000}, 9000, {3, 12000}},  // NaNs before and after the largest
      {20000, {9000}, 0, {0}},            // a NaN in the first place beats everything
      {20000, {}, 0, {8192}},             // one at a later chunk's start beats nothing
  };
  for (const Case& c : cases) {
    std::vector<float> row(c.size, 0.25f);
    for (std::size_t i : c.peaks) row[i] = 1.0f;
    for (std::size_t i : c.nans) row[i] = NAN;
    EXPECT_EQ(first_argmax(row, &pool), c.expected) << c.size;
    EXPECT_EQ(first_argmax(row), c.expected) << c.size;
  }
}

TEST_F(FilterFixture, NonSpeechTokensWhenAsked) {
  ctx.non_speech = non_speech_tokens(vocab());
  const Token bracket = vocab().token_to_id.at("[");
  EXPECT_TRUE(blocked(run_with({s.beg}), bracket));
  EXPECT_FALSE(blocked(run_with({s.beg}), word));
}

}  // namespace
}  // namespace corva::asr
