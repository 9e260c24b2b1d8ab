// Microphone level meter: 20 ms RMS windows mapped onto a 0..1 curve, a median of the last
// three windows and an attack/release smoother. All arithmetic is 32-bit float.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corva::engine {

// 20 ms of frames at `sample_rate`, at least 64.
std::size_t level_window_frames(std::uint32_t sample_rate);

// The display level of one window's RMS: sqrt(min(max(rms - 0.0012, 0) * 14, 1)).
float level_from_rms(float rms);

class LevelMeter {
 public:
  explicit LevelMeter(std::uint32_t sample_rate);

  // Adds one mono sample; true when it completed a window (the smoothed level then moved).
  bool add(float mono);
  float smoothed_level() const { return smoothed_level_; }
  std::size_t window_frames() const { return window_frames_; }

 private:
  void finish_window();

  std::size_t window_frames_;
  std::size_t frames_in_window_ = 0;
  float sum_squares_ = 0.0f;
  std::array<float, 3> recent_levels_{0.0f, 0.0f, 0.0f};
  std::size_t recent_count_ = 0;
  std::size_t recent_index_ = 0;
  float smoothed_level_ = 0.0f;
};

}  // namespace corva::engine
