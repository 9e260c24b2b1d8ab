// Silence gate over 16 kHz recordings: the loudest 20 ms window against a threshold set by
// the silence gate level (0..100). All arithmetic is 32-bit float.
#pragma once

#include <cstddef>
#include <span>

namespace corva::engine {

inline constexpr std::size_t kGateWindowSamples = 320;

// Largest RMS over consecutive 320-sample windows (the last one may be shorter); 0 when empty.
float max_window_rms(std::span<const float> samples);

// level / 100 clamped to 0..1, mapped linearly onto 0.004..0.030.
float silence_threshold(float silence_gate_level);

struct SilenceGateResult {
  bool silent = false;
  float max_window_rms = 0.0f;
  float threshold = 0.0f;
};

[[nodiscard]] SilenceGateResult apply_silence_gate(std::span<const float> samples, float silence_gate_level);

}  // namespace corva::engine
