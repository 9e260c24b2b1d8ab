// The data callback of a capture stream: mixes each frame down to mono, meters the level for
// the microphone display and appends the samples to the service's capture buffer, but only
// while the stream's level session is the active one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/level_meter.hpp"

namespace corva::engine {

// Mono samples appended by the capture callback, shared with the audio service.
struct CaptureBuffer {
  std::mutex mutex;
  std::vector<float> samples;
};

// Rate (Hz) of the samples in the capture buffer, written by the capture callback.
struct CaptureRate {
  std::mutex mutex;
  std::optional<std::uint32_t> rate;
};

// Sample conversions to 32-bit float.
inline float sample_to_f32(float s) { return s; }
inline float sample_to_f32(std::int16_t s) { return static_cast<float>(s) / 32768.0f; }
inline float sample_to_f32(std::uint16_t s) { return (static_cast<float>(s) - 32768.0f) / 32768.0f; }

struct MixedFrame {
  float mono = 0.0f;
  bool guard_used = false;  // the phase-cancellation guard chose the peak
  float mean = 0.0f;
  float mean_abs = 0.0f;
};

// Mixes one group of converted samples (possibly shorter than `channels`) down to mono.
MixedFrame mix_down(std::span<const float> group, std::size_t channels);

class CaptureState {
 public:
  CaptureState(std::shared_ptr<CaptureBuffer> buffer, std::shared_ptr<CaptureRate> rate, std::uint64_t session_id,
               std::size_t channels, std::uint32_t sample_rate);

  void on_block(std::span<const float> block) { process(block); }
  void on_block(std::span<const std::int16_t> block) { process(block); }
  void on_block(std::span<const std::uint16_t> block) { process(block); }

  float smoothed_level() const { return meter_.smoothed_level(); }

 private:
  template <class Sample>
  void process(std::span<const Sample> block);
  void log_guard_once(const MixedFrame& frame);
  void deliver(std::vector<float>&& mono, bool level_produced);

  std::shared_ptr<CaptureBuffer> buffer_;
  std::shared_ptr<CaptureRate> rate_;
  std::uint64_t session_id_;
  std::size_t channels_;
  std::uint32_t sample_rate_;
  LevelMeter meter_;
  bool guard_logged_ = false;
};

}  // namespace corva::engine
