/*
 * Checks the conversion of recordings to 16 kHz and the gate that calls a recording silent when
 * its loudest window stays below a level-dependent threshold. Many comparisons are exact, so the
 * expected values repeat the float and double operations in a fixed order instead of using
 * simplified constants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/resampler.hpp"
#include "engine/silence_gate.hpp"

namespace corva::engine {
namespace {

// The length is n * 16000 / rate, rounded with halves going up: 1 sample at 32000 gives 0.5 and so
// 1, while 1 at 48000 gives 0.33 and so 0. A rate of 0 yields an empty result.
TEST(Resampler, OutputLengthIsTheRoundedRatio) {
  struct Case {
    std::size_t n;
    std::uint32_t rate;
    std::size_t expected;
  };
  for (const Case c :
       {Case{9600, 48000, 3200}, Case{44100, 44100, 16000}, Case{0, 48000, 0}, Case{100, 0, 0}, Case{1, 32000, 1},
        Case{3, 48000, 1}, Case{1, 48000, 0}, Case{480, 8000, 960}, Case{44101, 44100, 16000}}) {
    const std::vector<float> input(c.n, 0.25f);
    EXPECT_EQ(resample_to_16k(input, c.rate).size(), c.expected) << c.n << " at " << c.rate;
  }
}

// The step is 0.5, so the positions are 0, 0.5, 1, 1.5, 2 and 2.5. The last has no right neighbour
// and repeats -1.
TEST(Resampler, InterpolatesLinearlyAndHoldsTheLastSample) {
  // 8 kHz to 16 kHz: every second output sample lies halfway.
  const std::vector<float> input{0.0f, 1.0f, -1.0f};
  EXPECT_EQ(resample_to_16k(input, 8000), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.0f, -1.0f, -1.0f}));
}

TEST(Resampler, PositionAdvancesByRepeatedAddition) {
  // 44.1 kHz: the position is the running sum of the 64-bit step, interpolated in 32-bit.
  std::vector<float> input(44100);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(std::sin(0.001 * double(i)));
  const auto output = resample_to_16k(input, 44100);
  ASSERT_EQ(output.size(), 16000u);
  // Keep the nested division and the running sum below: 44100.0 / 16000.0 or i * step may round
  // differently and break the exact comparison.
  const double step = 1.0 / (16000.0 / 44100.0);
  double p = 0.0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto k = static_cast<std::size_t>(std::floor(p));
    const float a = input[k];
    const float b = k + 1 < input.size() ? input[k + 1] : a;
    const float f = static_cast<float>(p - static_cast<double>(k));
    ASSERT_EQ(output[i], a + (b - a) * f) << i;
    p += step;
  }
}

// Levels are clamped to 0..100 and mapped linearly onto 0.004..0.030, so 28 gives 0.28 * 0.026 +
// 0.004 = 0.01128.
TEST(SilenceGate, ThresholdTable) {
  const float span = 0.030f - 0.004f;
  struct Case {
    float level;
    float expected;
  };
  for (const Case c :
       {Case{0.0f, 0.004f}, Case{-5.0f, 0.004f}, Case{100.0f, 1.0f * span + 0.004f}, Case{250.0f, 1.0f * span + 0.004f},
        Case{28.0f, (28.0f / 100.0f) * span + 0.004f}, Case{50.0f, 0.5f * span + 0.004f}}) {
    EXPECT_EQ(silence_threshold(c.level), c.expected) << c.level;
  }
  EXPECT_NEAR(silence_threshold(28.0f), 0.01128f, 1e-6f);
  // The float difference is one step below 0.026f, so writing that literal instead could change
  // thresholds.
  EXPECT_LT(span, 0.026f);
  EXPECT_EQ(std::nextafter(span, 1.0f), 0.026f);
}

TEST(SilenceGate, LoudestWindowDecides) {
  const std::vector<float> zeros(16000, 0.0f);
  const auto silent = apply_silence_gate(zeros, 28.0f);
  EXPECT_TRUE(silent.silent);
  EXPECT_EQ(silent.max_window_rms, 0.0f);

  // Quiet recording whose last, short window (100 samples) is loud.
  std::vector<float> quiet(3300, 0.001f);
  // An RMS of 0.5 is possible only if these 100 samples are averaged over their own count, without
  // quiet neighbours or padding.
  for (std::size_t i = 3200; i < quiet.size(); ++i) quiet[i] = 0.5f;
  const auto passed = apply_silence_gate(quiet, 28.0f);
  EXPECT_FALSE(passed.silent);
  EXPECT_FLOAT_EQ(passed.max_window_rms, 0.5f);

  // Just above and below the lowest threshold.
  const float threshold = silence_threshold(0.0f);
  // A constant signal's RMS equals its level, and the 1% margins keep rounding from deciding the
  // outcome.
  EXPECT_FALSE(apply_silence_gate(std::vector<float>(640, threshold * 1.01f), 0.0f).silent);
  EXPECT_TRUE(apply_silence_gate(std::vector<float>(640, threshold * 0.99f), 0.0f).silent);
  EXPECT_EQ(max_window_rms({}), 0.0f);
}

}  // namespace
}  // namespace corva::engine
