/*
 * Measures the loudest window of a recording and compares it with the threshold derived from the
 * user's level.
 */
#include "engine/silence_gate.hpp"

#include <algorithm>
#include <cmath>

namespace corva::engine {
namespace {

constexpr float kMinThreshold = 0.004f;
constexpr float kMaxThreshold = 0.030f;

}  // namespace

float max_window_rms(std::span<const float> samples) {
  float loudest = 0.0f;
  for (std::size_t start = 0; start < samples.size(); start += kGateWindowSamples) {
    const auto window = samples.subspan(start, std::min(kGateWindowSamples, samples.size() - start));
    float sum = 0.0f;
    for (const float s : window) sum += s * s;
    // Divides by the window's own length, so a short last window is not diluted.
    loudest = std::max(loudest, std::sqrt(sum / static_cast<float>(window.size())));
  }
  return loudest;
}

float silence_threshold(float silence_gate_level) {
  // Level 50 gives t = 0.5 and a threshold of 0.017.
  const float t = std::clamp(silence_gate_level / 100.0f, 0.0f, 1.0f);
  return t * (kMaxThreshold - kMinThreshold) + kMinThreshold;
}

SilenceGateResult apply_silence_gate(std::span<const float> samples, float silence_gate_level) {
  SilenceGateResult result;
  result.max_window_rms = max_window_rms(samples);
  result.threshold = silence_threshold(silence_gate_level);
  // Equal to the threshold counts as sound. An empty recording has RMS 0, below the lowest
  // threshold, so it is silent.
  result.silent = result.max_window_rms < result.threshold;
  return result;
}

}  // namespace corva::engine
