#pragma once
// Reads 16 kHz mono WAV files (16-bit PCM or 32-bit float) for the developer tools.

#include <cstdint>
#include <cstring>
#include <expected>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::expected<std::vector<float>, std::string> read_wav_16k_mono(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return std::unexpected(path + " is not a WAV file");
  }
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (body + size > bytes.size()) break;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
      format = u16(body);
      channels = u16(body + 2);
      rate = u32(body + 4);
      bits = u16(body + 14);
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      if (channels != 1 || rate != 16000) return std::unexpected(path + " is not 16 kHz mono");
      std::vector<float> samples;
      if (format == 1 && bits == 16) {
        for (std::size_t i = 0; i + 2 <= size; i += 2) {
          std::int16_t s;
          std::memcpy(&s, bytes.data() + body + i, 2);
          samples.push_back(static_cast<float>(s) / 32768.0f);
        }
      } else if (format == 3 && bits == 32) {
        samples.resize(size / 4);
        std::memcpy(samples.data(), bytes.data() + body, samples.size() * 4);
      } else {
        return std::unexpected(path + ": only 16-bit PCM and 32-bit float are read");
      }
      return samples;
    }
    at = body + size + (size & 1u);
  }
  return std::unexpected(path + " has no data chunk");
}
