#pragma once
// Streaming writer of a mono 16-bit PCM WAV file. The header goes out first with both sizes
// 0; `finalize` fills them in. A writer dropped without `finalize` (after a write error)
// still patches the sizes to what the file holds, as far as the file accepts writes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/recording_file.hpp"

namespace corva::engine {

class WavFileWriter {
 public:
  static constexpr std::size_t kBufferSize = 8 * 1024;

  // Creates (or truncates) the file and writes the header. The error is the system's text.
  [[nodiscard]] static std::expected<WavFileWriter, std::string> create(const std::filesystem::path& path,
                                                                        std::uint32_t sample_rate);

  WavFileWriter(WavFileWriter&&) noexcept = default;
  WavFileWriter& operator=(WavFileWriter&&) noexcept = default;
  ~WavFileWriter();

  [[nodiscard]] std::expected<void, std::string> write_sample(std::int16_t sample);
  // Flushes the buffer, fills in both sizes and closes the file.
  [[nodiscard]] std::expected<void, std::string> finalize();

 private:
  WavFileWriter(util::UniqueFd fd, std::uint32_t sample_rate);
  [[nodiscard]] std::expected<void, std::string> flush_buffer();
  [[nodiscard]] std::expected<void, std::string> patch_sizes(std::uint64_t data_bytes);
  void abandon();

  util::UniqueFd fd_;
  std::uint32_t sample_rate_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t data_bytes_ = 0;  // accepted by write_sample, buffered or written
};

}  // namespace corva::engine
