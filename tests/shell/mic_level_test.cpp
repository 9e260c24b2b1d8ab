/*
 * Checks how a microphone level becomes five bar heights, and how often the relay passes them to
 * the pages. The relay uses the fixture's clock, which the tests advance by hand, so the 16 ms
 * spacing needs no real waiting.
 */
#include "shell/mic_level.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "shell_fixture.hpp"

namespace corva::shell {
namespace {

using namespace std::chrono_literals;

TEST(MicLevelBars, FiveScaledValuesWithinZeroAndOne) {
  // The bars are the level times 0.8, 1.1, 1.4, 1.1 and 0.8, kept within 0 and 1: level 1.0 would
  // give 1.4 in the middle and comes out as 1. NaN gives full bars, not empty ones.
  const struct {
    float level;
    std::array<float, 5> bars;
  } cases[] = {
      {0.5f, {0.4f, 0.55f, 0.7f, 0.55f, 0.4f}},
      {1.0f, {0.8f, 1.0f, 1.0f, 1.0f, 0.8f}},
      {0.0f, {0, 0, 0, 0, 0}},
      {-0.3f, {0, 0, 0, 0, 0}},
      {std::nanf(""), {1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(mic_level_bars(c.level), c.bars) << c.level;
}

class MicLevelTest : public testing::ShellTest {
 protected:
  std::size_t sent() { return shell->events_named("mic-level").size(); }
  AudioLevelRelay relay{shell, clock};
};

TEST_F(MicLevelTest, FirstLevelIsSentAtOnceAsFiveShortNumbers) {
  relay.on_level(0.5f);
  ASSERT_EQ(sent(), 1u);
  // A float widened to double would print as a long decimal, so the exact text shows that the
  // numbers are shortened first.
  EXPECT_EQ(shell->events_named("mic-level")[0].payload.dump(), "[0.4,0.55,0.7,0.55,0.4]");
}

TEST_F(MicLevelTest, LevelsCloserThan16MsAreDropped) {
  relay.on_level(0.1f);
  clock->advance(10ms);
  relay.on_level(0.2f);
  EXPECT_EQ(sent(), 1u);
  // 10 + 6 ms make exactly 16 since the last level sent, which is enough. The level dropped at 10
  // ms did not restart the interval.
  clock->advance(6ms);
  relay.on_level(0.3f);
  EXPECT_EQ(sent(), 2u);
  clock->advance(15ms);
  relay.on_level(0.0f);
  EXPECT_EQ(sent(), 2u) << "the stop's zero level is throttled like any other";
}

}  // namespace
}  // namespace corva::shell
