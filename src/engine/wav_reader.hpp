#pragma once
// Reader of PCM WAV files that may be truncated or garbage: every chunk is checked against
// the real file size, and nothing is allocated from a header size that the file cannot hold.
// A file whose writer was cut off (sizes left at 0, or running past the end) reads as the
// whole frames it holds.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/recording_file.hpp"

namespace corva::engine {

struct WavSpec {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
};

class WavReader {
 public:
  // Opens the file and reads its header chunks. The error text says what is wrong.
  [[nodiscard]] static std::expected<WavReader, std::string> open(const std::filesystem::path& path);

  const WavSpec& spec() const { return spec_; }

  // Every sample of the data chunk (all channels interleaved) as 16-bit integers. Fails when
  // the data chunk ends inside a sample, or the samples are not 16 bits wide.
  [[nodiscard]] std::expected<std::vector<std::int16_t>, std::string> read_i16_samples() const;

 private:
  WavReader(util::UniqueFd fd, WavSpec spec, std::uint64_t data_offset, std::uint32_t data_bytes)
      : fd_(std::move(fd)), spec_(spec), data_offset_(data_offset), data_bytes_(data_bytes) {}

  util::UniqueFd fd_;
  WavSpec spec_;
  std::uint64_t data_offset_ = 0;
  std::uint32_t data_bytes_ = 0;  // as declared by the header, or what a cut-off file holds
};

}  // namespace corva::engine
