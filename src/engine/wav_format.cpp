/*
 * Builds the WAV header byte by byte in little-endian order, whatever the machine's own order, and
 * converts samples between float and 16-bit.
 */
#include "engine/wav_format.hpp"

#include <algorithm>
#include <cstring>

#include "util/numeric.hpp"

namespace corva::engine {
namespace {

void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::array<std::uint8_t, kWavHeaderSize> wav_header(std::uint32_t sample_rate, std::uint32_t data_bytes) {
  std::array<std::uint8_t, kWavHeaderSize> header{};
  std::uint8_t* out = header.data();
  std::memcpy(out + 0, "RIFF", 4);
  // The RIFF size leaves out the first 8 of the 44 header bytes: 32000 data bytes give 32036.
  // Above kWavMaxDataBytes the sum would wrap, so callers must stay within it.
  put_u32(out + 4, data_bytes + 36);
  std::memcpy(out + 8, "WAVE", 4);
  std::memcpy(out + 12, "fmt ", 4);
  put_u32(out + 16, 16);
  put_u16(out + 20, 1);  // PCM
  put_u16(out + 22, 1);  // channels
  put_u32(out + 24, sample_rate);
  // Bytes per second: 16000 Hz at 2 bytes per mono sample is 32000.
  put_u32(out + 28, sample_rate * 2);
  put_u16(out + 32, 2);   // block align
  put_u16(out + 34, 16);  // bits per sample
  std::memcpy(out + 36, "data", 4);
  put_u32(out + 40, data_bytes);
  return header;
}

// 0.5 scales to 16383.5 and is stored as 16383.
std::int16_t pcm16_scaled(float sample) { return util::saturating_cast<std::int16_t>(sample * 32767.0f); }

std::int16_t pcm16_clamped(float sample) {
  // std::clamp keeps NaN, which the saturating cast turns into 0.
  return util::saturating_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
}

float pcm16_to_float(std::int16_t sample) { return static_cast<float>(sample) / 32767.0f; }

}  // namespace corva::engine
