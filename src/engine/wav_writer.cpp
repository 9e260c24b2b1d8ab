/*
 * Buffers 16-bit samples in memory and appends them to a WAV file whose header is written first
 * with a data size of 0. data_bytes_ counts the accepted bytes, and finalize writes that count
 * into the header once the buffer is flushed. A step of finalize that fails before the close
 * leaves fd_ open, so the destructor still gets to settle the sizes through abandon, which goes by
 * the real file length.
 */
#include "engine/wav_writer.hpp"

#include <algorithm>

#include <sys/stat.h>

#include "engine/wav_format.hpp"

namespace corva::engine {

std::expected<WavFileWriter, std::string> WavFileWriter::create(const std::filesystem::path& path,
                                                                std::uint32_t sample_rate) {
  auto fd = open_file(path, OpenMode::CreateOrTruncate);
  if (!fd) return std::unexpected(os_error_text(fd.error()));
  auto header = wav_header(sample_rate, 0);
  if (auto written = util::write_all(fd->get(), header); !written) {
    return std::unexpected(os_error_text(written.error()));
  }
  return WavFileWriter(std::move(*fd), sample_rate);
}

WavFileWriter::WavFileWriter(util::UniqueFd fd, std::uint32_t sample_rate)
    : fd_(std::move(fd)), sample_rate_(sample_rate) {
  buffer_.reserve(kBufferSize);
}

WavFileWriter::~WavFileWriter() { abandon(); }

std::expected<void, std::string> WavFileWriter::write_sample(std::int16_t sample) {
  if (!fd_.valid()) return std::unexpected(std::string("the WAV file is already closed"));
  // Checked before anything is buffered, so a refused sample changes neither the buffer nor the
  // count.
  if (data_bytes_ + 2 > kWavMaxDataBytes) {
    return std::unexpected(std::string("too many samples for a WAV file (data size limit of 4 GiB)"));
  }
  // 4096 samples fill the 8192 bytes exactly; the next one flushes first, so the reserved buffer
  // never has to grow.
  if (buffer_.size() + 2 > kBufferSize) {
    if (auto flushed = flush_buffer(); !flushed) return flushed;
  }
  // Unsigned, so the shift yields the plain high byte: -2 becomes 0xFFFE and is stored as FE, FF,
  // low byte first.
  auto bits = static_cast<std::uint16_t>(sample);
  buffer_.push_back(static_cast<std::uint8_t>(bits & 0xFF));
  buffer_.push_back(static_cast<std::uint8_t>(bits >> 8));
  data_bytes_ += 2;
  return {};
}

std::expected<void, std::string> WavFileWriter::flush_buffer() {
  if (buffer_.empty()) return {};
  auto written = util::write_all(fd_.get(), buffer_);
  // Cleared even after a failed write: part of the bytes may be in the file already, and a later
  // flush would append them twice.
  buffer_.clear();
  if (!written) return std::unexpected(os_error_text(written.error()));
  return {};
}

std::expected<void, std::string> WavFileWriter::patch_sizes(std::uint64_t data_bytes) {
  auto header = wav_header(sample_rate_, static_cast<std::uint32_t>(data_bytes));
  // RIFF size at offset 4, data size at offset 40.
  if (auto r = util::pwrite_all(fd_.get(), std::span(header).subspan(4, 4), 4); !r) {
    return std::unexpected(os_error_text(r.error()));
  }
  if (auto r = util::pwrite_all(fd_.get(), std::span(header).subspan(40, 4), 40); !r) {
    return std::unexpected(os_error_text(r.error()));
  }
  return {};
}

std::expected<void, std::string> WavFileWriter::finalize() {
  if (!fd_.valid()) return std::unexpected(std::string("the WAV file is already closed"));
  if (auto flushed = flush_buffer(); !flushed) return flushed;
  if (auto patched = patch_sizes(data_bytes_); !patched) return patched;
  if (auto closed = fd_.close(); !closed) return std::unexpected(closed.error().display());
  return {};
}

void WavFileWriter::abandon() {
  if (!fd_.valid()) return;
  (void)flush_buffer();
  // Whatever reached the file counts, so the header describes the samples that are there.
  struct stat info {};
  if (::fstat(fd_.get(), &info) == 0 && info.st_size >= static_cast<off_t>(kWavHeaderSize)) {
    auto on_disk = static_cast<std::uint64_t>(info.st_size) - kWavHeaderSize;
    // Half a sample at the end is not counted: 101 bytes after the header give 100.
    on_disk = std::min(on_disk - on_disk % 2, std::min(data_bytes_, kWavMaxDataBytes));
    (void)patch_sizes(on_disk);
  }
  (void)fd_.close();
}

}  // namespace corva::engine
