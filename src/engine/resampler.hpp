// Linear-interpolation resampling of mono audio to the engine's 16 kHz.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace corva::engine {

inline constexpr std::uint32_t kTargetSampleRate = 16000;

// Resamples `input` at `rate` Hz to 16000 Hz. The read position advances by repeated 64-bit
// addition; interpolation is 32-bit. Empty input or a zero rate gives an empty output.
std::vector<float> resample_to_16k(std::span<const float> input, std::uint32_t rate);

}  // namespace corva::engine
