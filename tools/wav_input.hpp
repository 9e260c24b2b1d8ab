#pragma once
// 16 kHz mono 16-bit PCM WAV files as floats for the developer tools, read by the engine's WAV reader.

#include <expected>
#include <string>
#include <vector>

#include "engine/wav_reader.hpp"

[[nodiscard]] inline std::expected<std::vector<float>, std::string> read_wav_16k_mono(const std::string& path) {
  auto reader = corva::engine::WavReader::open(path);
  if (!reader) return std::unexpected(reader.error());
  if (reader->spec().channels != 1 || reader->spec().sample_rate != 16000) {
    return std::unexpected(path + " is not 16 kHz mono");
  }
  auto samples = reader->read_i16_samples();
  if (!samples) return std::unexpected(samples.error());
  std::vector<float> out;
  out.reserve(samples->size());
  for (const std::int16_t s : *samples) out.push_back(static_cast<float>(s) / 32768.0f);
  return out;
}
