#include "engine/level_meter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corva::engine {
namespace {

TEST(LevelMeter, WindowIsTwentyMillisecondsWithAMinimumOf64Frames) {
  struct Case {
    std::uint32_t rate;
    std::size_t frames;
  };
  for (const Case c :
       {Case{48000, 960}, Case{16000, 320}, Case{44100, 882}, Case{2000, 64}, Case{3200, 64}, Case{3250, 65}}) {
    EXPECT_EQ(level_window_frames(c.rate), c.frames) << c.rate;
  }
}

TEST(LevelMeter, LevelCurveClampsAtNoiseFloorAndFullScale) {
  EXPECT_EQ(level_from_rms(0.0f), 0.0f);
  EXPECT_EQ(level_from_rms(0.0012f), 0.0f);
  EXPECT_EQ(level_from_rms(0.0727f), 1.0f);
  EXPECT_EQ(level_from_rms(0.5f), 1.0f);
  EXPECT_FLOAT_EQ(level_from_rms(0.0012f + 1.0f / 56.0f), 0.5f);
}

// Feeds one window of a constant value and returns whether the window completed each time.
float feed_window(LevelMeter& meter, float value) {
  for (std::size_t i = 0; i + 1 < meter.window_frames(); ++i) EXPECT_FALSE(meter.add(value));
  EXPECT_TRUE(meter.add(value));
  return meter.smoothed_level();
}

TEST(LevelMeter, AttackAndReleaseFromTheExtremes) {
  LevelMeter meter(16000);
  EXPECT_FLOAT_EQ(feed_window(meter, 1.0f), 0.82f);  // attack from 0 towards 1
  LevelMeter full(16000);
  feed_window(full, 1.0f);
  feed_window(full, 1.0f);
  feed_window(full, 1.0f);  // median of three ones
  float y = full.smoothed_level();
  ASSERT_GT(y, 0.99f);
  // Two silent windows: the median of (1, 0, 0) after the third is 0.
  const float after_one = feed_window(full, 0.0f);
  EXPECT_GT(after_one, y * 0.99f);  // median still 1: (1, 1, 0)
  const float after_two = feed_window(full, 0.0f);
  EXPECT_FLOAT_EQ(after_two, after_one + (0.0f - after_one) * 0.49f);
}

TEST(LevelMeter, FirstTwoWindowsUseTheirOwnValueThenTheMedianOfThree) {
  LevelMeter meter(16000);
  float y = 0.0f;
  auto smooth = [&](float x) {
    y = y + (x - y) * (x > y ? 0.82f : 0.49f);
    return y;
  };
  // Window levels: 1 (loud), 0, 0 -> x sequence 1, 0, median(1,0,0)=0; then 1 -> median(1,0,1)... order by index.
  EXPECT_FLOAT_EQ(feed_window(meter, 1.0f), smooth(1.0f));
  EXPECT_FLOAT_EQ(feed_window(meter, 0.0f), smooth(0.0f));
  EXPECT_FLOAT_EQ(feed_window(meter, 0.0f), smooth(0.0f));
  EXPECT_FLOAT_EQ(feed_window(meter, 1.0f), smooth(0.0f));  // median(1, 0, 0) with the oldest replaced
  EXPECT_FLOAT_EQ(feed_window(meter, 1.0f), smooth(1.0f));  // median(1, 1, 0)
}

}  // namespace
}  // namespace corva::engine
