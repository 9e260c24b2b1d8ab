#pragma once
// Canonical 16-bit mono PCM WAV: the 44-byte header and the float-to-sample conversions.

#include <array>
#include <cstdint>

namespace corva::engine {

inline constexpr std::size_t kWavHeaderSize = 44;
// Largest data chunk whose RIFF size (36 + data) still fits the unsigned 32-bit field.
inline constexpr std::uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;

// The header of a mono 16-bit PCM file with `data_bytes` bytes of samples.
std::array<std::uint8_t, kWavHeaderSize> wav_header(std::uint32_t sample_rate, std::uint32_t data_bytes);

// Failsafe slots: scaled by 32767, truncated and saturated, no clamping first (so values
// below about -1.00003 become -32768). NaN gives 0.
std::int16_t pcm16_scaled(float sample);

// Archive: clamped to -1.0..1.0 first, so the stored range is -32767..32767. NaN gives 0.
std::int16_t pcm16_clamped(float sample);

// Back to float: divided by 32767 (32767 reads as exactly 1.0).
float pcm16_to_float(std::int16_t sample);

}  // namespace corva::engine
