/*
 * Checks the path from raw device samples to stored mono audio: conversion to float, mixing a
 * frame down to one channel, and a capture state that appends samples, records the rate and
 * reports levels. The fixture gives the state a buffer and a rate holder that the tests read back,
 * and registers a callback that collects the levels. Sessions and level delivery are shared by the
 * whole process, so the fixture resets them around a test. A state carries the session number it
 * was built with, and its blocks count only while that session is current.
 */
#include "engine/capture.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/audio_callback.hpp"
#include "engine/level_meter.hpp"
#include "util/log.hpp"

namespace corva::engine {
namespace {

namespace levels = core::audio_callback;

// Signed samples are divided by 32768; unsigned ones are first shifted down by 32768, so 0 becomes
// -1 and 65535 stops just short of 1. The expected values are exact in a float, so no tolerance is
// needed.
TEST(CaptureConversion, SampleFormats) {
  EXPECT_EQ(sample_to_f32(0.25f), 0.25f);
  EXPECT_EQ(sample_to_f32(std::int16_t{-32768}), -1.0f);
  EXPECT_EQ(sample_to_f32(std::int16_t{16384}), 0.5f);
  EXPECT_EQ(sample_to_f32(std::uint16_t{0}), -1.0f);
  EXPECT_EQ(sample_to_f32(std::uint16_t{32768}), 0.0f);
  EXPECT_EQ(sample_to_f32(std::uint16_t{65535}), 32767.0f / 32768.0f);
}

TEST(CaptureMixDown, FrameTable) {
  struct Case {
    std::vector<float> group;
    std::size_t channels;
    float mono;
    bool guard;
  };
  // The guard replaces the mean with the strongest sample when |mean| <= 0.2 * mean_abs. The last
  // two rows sit on either side: 0.5 and -0.4 give 0.05 against a limit of 0.09, while 0.5 and
  // -0.3 give 0.1 against 0.08, so the mean stays.
  const std::vector<Case> cases{
      {{0.3f}, 1, 0.3f, false},  // mono passes through
      {{-0.7f}, 1, -0.7f, false},
      {{0.5f, -0.5f}, 2, 0.5f, true},  // cancelling pair: first of equal peaks
      {{-0.5f, 0.5f}, 2, -0.5f, true},
      {{0.4f, 0.3f}, 2, (0.4f + 0.3f) / 2.0f, false},
      {{0.0f, 0.0f}, 2, 0.0f, false},         // silence: guard needs mean_abs > 0
      {{0.6f}, 2, 0.3f, false},               // short last group divides by the full count
      {{0.2f, -0.3f, 0.1f}, 3, -0.3f, true},  // |mean| 0 <= 0.2 * mean_abs
      {{0.5f, -0.4f}, 2, 0.5f, true},         // |0.05| <= 0.2 * 0.45
      {{0.5f, -0.3f}, 2, (0.5f + -0.3f) / 2.0f, false},
  };
  for (const auto& c : cases) {
    const auto frame = mix_down(c.group, c.channels);
    EXPECT_EQ(frame.mono, c.mono) << c.group.size() << " samples, " << c.channels << " channels";
    EXPECT_EQ(frame.guard_used, c.guard);
  }
}

// A capture state on its own buffer with an active session, and the levels delivered.
class CaptureFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    levels::reset_for_tests();
    // The callback holds a bare pointer to the fixture, so it must not run once the fixture is
    // gone.
    levels::set_audio_level_callback([this](float level) {
      std::lock_guard lock(mutex_);
      delivered_.push_back(level);
    });
    session_ = levels::begin_audio_level_session();
  }
  void TearDown() override { levels::reset_for_tests(); }

  CaptureState make_state(std::size_t channels, std::uint32_t rate) {
    return CaptureState(buffer_, rate_, session_, channels, rate);
  }
  std::vector<float> delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

  std::shared_ptr<CaptureBuffer> buffer_ = std::make_shared<CaptureBuffer>();
  std::shared_ptr<CaptureRate> rate_ = std::make_shared<CaptureRate>();
  std::uint64_t session_ = 0;
  std::mutex mutex_;
  std::vector<float> delivered_;
};

TEST_F(CaptureFixture, BlocksAppendMonoSamplesAndStoreTheRate) {
  auto state = make_state(2, 16000);
  // Five samples in two channels make three frames; the lone 8192 is 0.25 divided by 2.
  const std::vector<std::int16_t> block{16384, 16384, -16384, 0, 8192};
  state.on_block(std::span<const std::int16_t>(block));
  EXPECT_EQ(buffer_->samples, (std::vector<float>{0.5f, -0.25f, 0.125f}));
  EXPECT_EQ(rate_->rate, 16000u);
  EXPECT_TRUE(delivered().empty());  // no 320-frame window completed
}

TEST_F(CaptureFixture, LevelSequenceOverFixedBlocks) {
  auto state = make_state(1, 16000);  // 320-frame windows
  const std::vector<float> loud(320, 0.5f);
  const std::vector<float> quiet(320, 0.0f);
  const std::vector<float> half(160, 0.5f);

  state.on_block(std::span<const float>(half));  // no window yet
  EXPECT_TRUE(delivered().empty());
  state.on_block(std::span<const float>(half));  // completes window 1 (v = 1)
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_FLOAT_EQ(delivered()[0], 0.82f);

  std::vector<float> two_windows(quiet);
  two_windows.insert(two_windows.end(), quiet.begin(), quiet.end());
  state.on_block(std::span<const float>(two_windows));  // windows 2 and 3 in one block: one delivery
  ASSERT_EQ(delivered().size(), 2u);
  // window 2: x = 0 (no median yet): 0.82 -> 0.82 * 0.51; window 3: median(1, 0, 0) = 0.
  const float after_two = 0.82f + (0.0f - 0.82f) * 0.49f;
  const float after_three = after_two + (0.0f - after_two) * 0.49f;
  EXPECT_FLOAT_EQ(delivered()[1], after_three);
  // The atomic holds the level in thousandths, cut to an integer: 0.82 * 0.51 * 0.51 is about
  // 0.2133, stored as 213.
  EXPECT_EQ(levels::AUDIO_LEVEL_ATOMIC.load(), static_cast<std::uint32_t>(after_three * 1000.0f));
  EXPECT_EQ(buffer_->samples.size(), 320u + 640u);
}

TEST_F(CaptureFixture, BlockOfAStaleSessionIsDiscarded) {
  auto state = make_state(1, 16000);
  const std::vector<float> block(320, 0.5f);
  // The state still carries the older session number, so its block must leave samples, rate and
  // levels untouched.
  levels::begin_audio_level_session();  // a newer stream took over
  state.on_block(std::span<const float>(block));
  EXPECT_TRUE(buffer_->samples.empty());
  EXPECT_FALSE(rate_->rate.has_value());
  EXPECT_TRUE(delivered().empty());

  levels::end_audio_level_session();  // no session at all
  state.on_block(std::span<const float>(block));
  EXPECT_TRUE(buffer_->samples.empty());
}

TEST_F(CaptureFixture, UnsignedStereoAndGuardLoggedOnce) {
  util::log::set_max_level(util::log::Level::Debug);
  util::log::CaptureSink sink;
  auto state = make_state(2, 48000);
  const std::vector<std::uint16_t> block{49152, 16384, 49152, 16384, 0, 0};  // (+0.5,-0.5) twice, (-1,-1)
  state.on_block(std::span<const std::uint16_t>(block));
  state.on_block(std::span<const std::uint16_t>(block));
  EXPECT_EQ(buffer_->samples, (std::vector<float>{0.5f, 0.5f, -1.0f, 0.5f, 0.5f, -1.0f}));
  // Four frames over the two blocks trigger the guard, yet the state logs it once.
  EXPECT_EQ(sink.count("AudioService: phase-cancellation guard activated (channels=2, avg=0.000000, "
                       "mean_abs=0.500000)"),
            1u);
  util::log::set_max_level(util::log::Level::Info);
}

}  // namespace
}  // namespace corva::engine
