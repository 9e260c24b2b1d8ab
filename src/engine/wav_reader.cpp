/*
 * Opens a PCM WAV file by walking its chunks, and reads the samples later in one go. open checks
 * the RIFF and WAVE tags, takes the format from the fmt chunk, which must precede the data, and
 * stops at the data chunk, keeping the descriptor, the format and the position and size of the
 * data. Sizes left wrong by an interrupted or streaming writer are worked out from the file size.
 * read_i16_samples then reads just that range and accepts 16-bit data only.
 */
#include "engine/wav_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <sys/stat.h>

#include <fmt/format.h>

namespace corva::engine {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint64_t kChunkHeaderSize = 8;
constexpr std::uint32_t kPcmFormatSize = 16;

std::uint16_t get_u16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t get_u32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// The id comes from the file and ends up in an error message, so bytes outside printable ASCII
// become '?'.
std::string chunk_name(const std::uint8_t* id) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(id[i]);
    name += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return name;
}

using Result = std::expected<void, std::string>;

// Reads exactly `bytes.size()` bytes at `offset`, which the caller has checked against the file size.
Result read_exact(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset) {
  auto got = util::pread_full(fd, bytes, offset);
  if (!got) return std::unexpected(os_error_text(got.error()));
  // Can still happen after the caller's check if the file shrinks in the meantime.
  if (*got != bytes.size()) return std::unexpected(std::string("unexpected end of file"));
  return {};
}

// A writer cut off by the end of its process leaves the data size at 0 and the RIFF size
// ending at the data chunk (or 0); streaming writers leave sizes past the end instead. Then
// the data chunk is every whole frame the file holds.
std::uint32_t data_chunk_size(const WavSpec& spec, std::uint32_t riff_size, std::uint32_t declared,
                              std::uint64_t file_size, std::uint64_t data_offset) {
  const std::uint64_t available = file_size - data_offset;
  // The RIFF size counts from byte 8, so the file should end at 8 plus that size.
  const std::uint64_t riff_end = kChunkHeaderSize + riff_size;
  const bool riff_unknown = riff_end <= data_offset || riff_end > file_size;
  // A declared size of 0 is believed when the RIFF size ends past the data header but within the
  // file: the data is then really empty and other chunks may follow.
  const bool cut_off = declared > available || (declared == 0 && riff_unknown);
  if (!cut_off) return declared;
  const std::uint64_t frame = std::uint64_t{spec.channels} * (spec.bits_per_sample / 8);
  const std::uint64_t bytes = std::min<std::uint64_t>(available, 0xFFFFFFFFull);
  // With data at 44 in a file of 1045 bytes, 1001 are available and mono 16-bit keeps 1000. The
  // frame size is not 0 because parse_format rejects zero channels and widths.
  return static_cast<std::uint32_t>(bytes - bytes % frame);
}

std::expected<WavSpec, std::string> parse_format(std::span<const std::uint8_t> body) {
  if (body.size() < kPcmFormatSize)
    return std::unexpected(fmt::format("format chunk of {} bytes is too short", body.size()));
  const std::uint8_t* at = body.data();
  std::uint16_t format = get_u16(at);
  WavSpec spec;
  spec.channels = get_u16(at + 2);
  spec.sample_rate = get_u32(at + 4);
  std::uint16_t block_align = get_u16(at + 12);
  spec.bits_per_sample = get_u16(at + 14);
  if (format != kFormatPcm) return std::unexpected(fmt::format("unsupported format tag {} (only PCM)", format));
  if (spec.channels == 0) return std::unexpected(std::string("no channels"));
  if (spec.sample_rate == 0) return std::unexpected(std::string("sample rate of 0 Hz"));
  // Lets 8, 16, 24 and 32 bits through, although read_i16_samples takes only 16.
  if (spec.bits_per_sample == 0 || spec.bits_per_sample > 32 || spec.bits_per_sample % 8 != 0) {
    return std::unexpected(fmt::format("unsupported sample width of {} bits", spec.bits_per_sample));
  }
  // Stereo at 16 bits must declare 4. A mismatch means the fields disagree about the frame layout.
  if (block_align != spec.channels * (spec.bits_per_sample / 8)) {
    return std::unexpected(fmt::format("block align {} does not match {} channels of {} bits", block_align,
                                       spec.channels, spec.bits_per_sample));
  }
  return spec;
}

}  // namespace

std::expected<WavReader, std::string> WavReader::open(const std::filesystem::path& path) {
  auto fd = open_file(path, OpenMode::ReadOnly);
  if (!fd) return std::unexpected(os_error_text(fd.error()));
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(os_error_text(errno));
  // The checks below rely on st_size, which describes the content only for a regular file; a FIFO,
  // opened without blocking, is turned away here.
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
  const auto file_size = static_cast<std::uint64_t>(info.st_size);

  std::array<std::uint8_t, 12> riff{};
  if (file_size < riff.size()) return std::unexpected(std::string("file too short for a RIFF header"));
  if (auto r = read_exact(fd->get(), riff, 0); !r) return std::unexpected(r.error());
  if (std::memcmp(riff.data(), "RIFF", 4) != 0) return std::unexpected(std::string("no RIFF tag found"));
  if (std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return std::unexpected(std::string("no WAVE tag found"));
  const std::uint32_t riff_size = get_u32(riff.data() + 4);

  std::optional<WavSpec> spec;
  std::uint64_t offset = riff.size();
  // The offset never exceeds the file size at the top of the loop, so the unsigned subtractions
  // cannot wrap. The 12-byte check ensures this at the start and the check at the end of the loop
  // keeps it so.
  while (true) {
    if (file_size - offset < kChunkHeaderSize) return std::unexpected(std::string("no data chunk found"));
    std::array<std::uint8_t, kChunkHeaderSize> chunk{};
    if (auto r = read_exact(fd->get(), chunk, offset); !r) return std::unexpected(r.error());
    const std::uint32_t size = get_u32(chunk.data() + 4);
    const std::uint64_t body = offset + kChunkHeaderSize;
    const std::uint64_t available = file_size - body;

    // Handled before the size check below, because a data chunk may declare more than the file
    // holds and data_chunk_size settles that; other chunks may not.
    if (std::memcmp(chunk.data(), "data", 4) == 0) {
      if (!spec) return std::unexpected(std::string("data chunk before the format chunk"));
      return WavReader(std::move(*fd), *spec, body, data_chunk_size(*spec, riff_size, size, file_size, body));
    }
    if (size > available) {
      return std::unexpected(fmt::format("chunk \"{}\" of {} bytes runs past the end of the file ({} bytes)",
                                         chunk_name(chunk.data()), size, file_size));
    }
    if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
      if (spec) return std::unexpected(std::string("second format chunk"));
      // Only the 16 bytes of the PCM fields are needed; any extension is skipped.
      std::vector<std::uint8_t> format(std::min<std::uint32_t>(size, kPcmFormatSize));
      // A chunk shorter than 16 bytes is read at its own length, and parse_format then rejects it.
      if (auto r = read_exact(fd->get(), format, body); !r) return std::unexpected(r.error());
      auto parsed = parse_format(format);
      if (!parsed) return std::unexpected(parsed.error());
      spec = *parsed;
    }
    // Chunks are padded to an even size.
    offset = body + size + (size % 2);
    // A chunk of 5 bytes advances the offset by 6, so an odd chunk at the very end without its
    // padding byte lands here.
    if (offset > file_size) return std::unexpected(std::string("no data chunk found"));
  }
}

std::expected<std::vector<std::int16_t>, std::string> WavReader::read_i16_samples() const {
  if (spec_.bits_per_sample != 16) {
    return std::unexpected(fmt::format("{}-bit samples cannot be read as 16-bit integers", spec_.bits_per_sample));
  }
  // A declared size that fits the file is kept as it is at open, even when odd; only sizes worked
  // out from the file are rounded to whole frames.
  if (data_bytes_ % 2 != 0) {
    return std::unexpected(fmt::format("data chunk of {} bytes ends inside a sample", data_bytes_));
  }
  std::vector<std::uint8_t> bytes(data_bytes_);  // bounded by the file size at open
  // Reads at an explicit offset and leaves the descriptor's position alone, so the method can be
  // const and called again.
  auto got = util::pread_full(fd_.get(), bytes, data_offset_);
  if (!got) return std::unexpected(os_error_text(got.error()));
  if (*got != bytes.size()) return std::unexpected(std::string("unexpected end of file"));

  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The cast reinterprets the 16 bits as signed: bytes FF FF give 65535, which becomes -1.
    samples[i] = static_cast<std::int16_t>(get_u16(bytes.data() + 2 * i));
  }
  return samples;
}

}  // namespace corva::engine
