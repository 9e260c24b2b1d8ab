/*
 * Exercises the rules that end the decoding of one audio window, score the finished run and cut it
 * into segments. Made-up tokens go straight into the rules, so no model runs. apply_stop_rules is
 * called once per step and updates the run's flags, result_len and seek_delta; score_run and
 * emit_segments then work on a run whose tokens the test fills in. Timestamp tokens count up from
 * beg, and each one is worth two units of seek, so beg + 100 stands for 200.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model_writer/model_writer.hpp"
#include "asr/decode/window_rules.hpp"

namespace corva::asr {
namespace {

// Built on first use and then kept, so its address can go into every WindowContext.
const Vocabulary& vocab() {
  static const Vocabulary v = make_vocabulary(51865, byte_level_vocabulary(50257));
  return v;
}

struct RulesFixture : ::testing::Test {
  // at() throws for a text that is not a single token, and a leading space counts: " world" is
  // looked up with it.
  Token text(const char* s) const { return vocab().token_to_id.at(s); }
  // A timestamp token carries its own id as tid; other tokens get 0.
  TokenData token(Token id, float plog = -0.5f) const {
    TokenData t;
    t.id = id;
    t.plog = plog;
    t.tid = id >= beg ? id : 0;
    return t;
  }
  DecoderRun fresh() const {
    DecoderRun run;
    run.seek_delta = kChunkFrames;
    return run;
  }
  // Feeds the tokens as steps 0, 1, … until the run stops.
  DecoderRun feed(const std::vector<Token>& ids, int seek = 0, int seek_end = 6000) const {
    DecoderRun run = fresh();
    const WindowContext w{&vocab(), &params, seek, seek_end, 220};
    // Tokens after the stop are not applied, so the returned run shows the state at the step that
    // ended it.
    for (std::size_t i = 0; i < ids.size() && !run.completed && !run.failed; ++i) {
      apply_stop_rules(w, static_cast<int>(i), token(ids[i]), run);
    }
    return run;
  }

  FullParams params;
  const Token beg = vocab().special.beg;
  const Token eot = vocab().special.eot;
};

TEST_F(RulesFixture, EndAfterTimestampsCompletesUpToTheLastTimestamp) {
  const DecoderRun run = feed({beg, text("Hello"), beg + 100, eot});
  EXPECT_TRUE(run.completed);
  EXPECT_FALSE(run.failed);
  // Counts beg, the word and beg + 100 but not the end token; the advance is 100 * 2 = 200.
  EXPECT_EQ(run.result_len, 3);
  EXPECT_EQ(run.seek_delta, 200);
}

TEST_F(RulesFixture, EndWithoutTimestampFailsUnlessTheAudioEnds) {
  EXPECT_TRUE(feed({text("Hello"), eot}).failed);
  const DecoderRun at_end = feed({text("Hello"), eot}, 0, 2000);  // the window reaches the end
  EXPECT_TRUE(at_end.completed);
  // With no timestamp to cut back to, the end token is counted too.
  EXPECT_EQ(at_end.result_len, 2);
}

TEST_F(RulesFixture, NoTimestampsKeepsEverythingAndMovesAWholeWindow) {
  params.no_timestamps = true;
  const DecoderRun run = feed({text("Hello"), text(" world"), eot});
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(run.result_len, 3);
  EXPECT_EQ(run.seek_delta, kChunkFrames);
}

TEST_F(RulesFixture, TimestampGoingBackAfterTextFails) {
  // Text followed by an earlier timestamp fails the run, while the same timestamp twice in a row,
  // as in the second call, is allowed.
  EXPECT_TRUE(feed({beg + 50, text("Hello"), text(" world"), beg + 20}).failed);
  EXPECT_FALSE(feed({beg + 50, text("Hello"), beg + 60, beg + 60}).failed);
}

TEST_F(RulesFixture, TimestampNearTheEndCompletes) {
  const DecoderRun run = feed({beg, text("Hello"), beg + 995}, 0, 2000);  // 0 + 1990 + 10 >= 2000
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(run.result_len, 3);
}

TEST_F(RulesFixture, RepetitionGuardAtTheLastStep) {
  DecoderRun run = fresh();
  // The limit of 4 matches the four tokens, so step 3 is the last one. feed has a fixed limit of
  // 220 and cannot reach this rule with so few tokens.
  const WindowContext w{&vocab(), &params, 0, 6000, 4};
  const std::vector<Token> ids{beg, text("Hello"), beg + 10, text(" the")};
  for (int i = 0; i < 4; ++i) apply_stop_rules(w, i, token(ids[static_cast<std::size_t>(i)]), run);
  EXPECT_TRUE(run.failed);  // seek_delta 20 is under half a window
}

TEST_F(RulesFixture, ScoreIsTheMeanLogProbabilityAndRepetitionFails) {
  DecoderRun run = fresh();
  // Only the first result_len tokens count: (-1 - 2 - 3) / 3 = -2. The end token's -9 is cut off
  // before the mean is taken.
  run.tokens = {token(beg, -1.0f), token(text("Hello"), -2.0f), token(beg + 10, -3.0f), token(eot, -9.0f)};
  run.result_len = 3;
  score_run(params, run);
  EXPECT_FALSE(run.failed);
  EXPECT_EQ(run.tokens.size(), 3u);
  EXPECT_DOUBLE_EQ(run.avg_logprobs, -2.0);

  DecoderRun repeated = fresh();
  // Twenty of each of two tokens gives a probability of 1/2 each, an entropy of about 0.69.
  for (int i = 0; i < 40; ++i) repeated.tokens.push_back(token(text(i % 2 ? " the" : " a")));
  repeated.result_len = 40;
  score_run(params, repeated);
  EXPECT_TRUE(repeated.failed);  // entropy ln 2 < 2.4
}

TEST_F(RulesFixture, SegmentsSplitAtTimestamps) {
  DecoderRun run = fresh();
  run.seek_delta = 500;
  // The doubled beg + 50 closes the first segment and opens the second at 1000 + 100. The last
  // text has no closing timestamp, so its segment ends where the window's advance ends.
  for (Token id : {beg, text("Hello"), text(" world"), beg + 50, beg + 50, text(" model")})
    run.tokens.push_back(token(id));
  std::vector<Segment> segments;
  emit_segments(vocab(), params, 1000, run, 0.25f, segments);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].text, "Hello world");
  EXPECT_EQ(segments[0].t0, 1000);
  EXPECT_EQ(segments[0].t1, 1100);
  // The timestamps at both ends stay in the token list, though not in the text.
  EXPECT_EQ(segments[0].tokens.size(), 4u);
  EXPECT_EQ(segments[1].text, " model");
  EXPECT_EQ(segments[1].t0, 1100);
  EXPECT_EQ(segments[1].t1, 1500);  // seek + seek_delta
  EXPECT_FLOAT_EQ(segments[1].no_speech_prob, 0.25f);
}

TEST_F(RulesFixture, SpecialTokensStayOutOfTheText) {
  DecoderRun run = fresh();
  for (Token id : {text("Hello"), eot}) run.tokens.push_back(token(id));
  std::vector<Segment> segments;
  emit_segments(vocab(), params, 0, run, 0.0f, segments);
  // Text without any timestamp still gives one segment.
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].text, "Hello");
}

}  // namespace
}  // namespace corva::asr
