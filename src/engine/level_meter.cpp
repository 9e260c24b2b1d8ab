/*
 * Turns mono samples into a smoothed display level. add gathers squares until a window is full,
 * then finish_window takes the RMS, maps it through level_from_rms, and filters and smooths the
 * result.
 */
#include "engine/level_meter.hpp"

#include <algorithm>
#include <cmath>

namespace corva::engine {
namespace {

constexpr float kNoiseFloor = 0.0012f;
constexpr float kGain = 14.0f;
constexpr float kAttack = 0.82f;
constexpr float kRelease = 0.49f;

float median_of_three(std::array<float, 3> values) {
  std::sort(values.begin(), values.end());
  return values[1];
}

}  // namespace

std::size_t level_window_frames(std::uint32_t sample_rate) { return std::max<std::size_t>(sample_rate / 50, 64); }

float level_from_rms(float rms) { return std::sqrt(std::min(std::max(rms - kNoiseFloor, 0.0f) * kGain, 1.0f)); }

LevelMeter::LevelMeter(std::uint32_t sample_rate) : window_frames_(level_window_frames(sample_rate)) {}

bool LevelMeter::add(float mono) {
  sum_squares_ += mono * mono;
  frames_in_window_ += 1;
  if (frames_in_window_ < window_frames_) return false;
  finish_window();
  return true;
}

void LevelMeter::finish_window() {
  const float rms = std::sqrt(sum_squares_ / static_cast<float>(frames_in_window_));
  const float v = level_from_rms(rms);
  recent_levels_[recent_index_] = v;
  recent_index_ = (recent_index_ + 1) % 3;
  recent_count_ = std::min<std::size_t>(recent_count_ + 1, 3);
  // Until three windows are in, the array still holds its initial zeros, which would pull the
  // median down, so the plain level is used.
  const float x = recent_count_ == 3 ? median_of_three(recent_levels_) : v;
  float y = smoothed_level_;
  // Rising levels close 82% of the gap, falling ones 49%: a step from 0 to 1 gives 0.82, then a
  // drop to 0 gives about 0.42.
  const float a = x > y ? kAttack : kRelease;
  y = y + (x - y) * a;
  smoothed_level_ = std::clamp(y, 0.0f, 1.0f);
  sum_squares_ = 0.0f;
  frames_in_window_ = 0;
}

}  // namespace corva::engine
