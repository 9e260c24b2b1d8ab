/*
 * Checks the WAV reader against files from the project's own writer and against files assembled
 * byte by byte. The helpers build chunks that concat and riff put together, and a chunk's declared
 * size can be set apart from the bytes that follow it. The tests open a file first and then read
 * its samples, because some faults are reported at the first step and others only at the second.
 * Files whose writer was cut off must still give their whole frames, while malformed ones must
 * give an error.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/audio_storage_test_support.hpp"
#include "engine/wav_format.hpp"
#include "engine/wav_reader.hpp"
#include "engine/wav_writer.hpp"

namespace corva::engine {
namespace {

using testing::le32;
using testing::TempDir;
using testing::write_bytes;
using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Copies exactly four characters, so the text must have at least four; "fmt " needs its trailing
// space.
Bytes tag(const char* text) { return Bytes(text, text + 4); }

// Builds a 16-byte format chunk, with format 1 (PCM) unless told otherwise. Channels, frame size
// and bit width are each written as one byte plus a zero, so they must stay below 256. The frame
// size is channels * bits / 8, for example 2 * 16 / 8 = 4 bytes for 16-bit stereo.
Bytes fmt_chunk(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t format = 1) {
  const auto align = static_cast<std::uint16_t>(channels * bits / 8);
  return concat({tag("fmt "),
                 le32(16),
                 {static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(format >> 8),
                  static_cast<std::uint8_t>(channels), 0},
                 le32(rate),
                 le32(rate * align),
                 {static_cast<std::uint8_t>(align), 0, static_cast<std::uint8_t>(bits), 0}});
}

// The RIFF size leaves out the tag and the size field themselves but counts the four bytes of
// "WAVE", hence the 4.
Bytes riff(const Bytes& chunks) {
  return concat({tag("RIFF"), le32(static_cast<std::uint32_t>(4 + chunks.size())), tag("WAVE"), chunks});
}

// The declared size is independent of the data that follows, which is how the tests imitate
// cut-off and inconsistent files.
Bytes header_and_data(std::uint32_t declared_data, const Bytes& data) {
  auto h = wav_header(16000, declared_data);
  return concat({Bytes(h.begin(), h.end()), data});
}

Bytes first_bytes(Bytes bytes, std::size_t count) {
  bytes.resize(count);
  return bytes;
}

TEST(WavReader, ReadsWhatTheWriterWrote) {
  TempDir dir;
  const auto path = dir.path() / "a.wav";
  auto writer = WavFileWriter::create(path, 22050);
  ASSERT_TRUE(writer);
  // More than one 8 KiB buffer's worth.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(writer->write_sample(static_cast<std::int16_t>(i - 2500)));
  // The sizes in the header must be final and the buffered samples on disk before the file is
  // opened for reading.
  ASSERT_TRUE(writer->finalize());

  auto reader = WavReader::open(path);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(reader->spec().sample_rate, 22050u);
  EXPECT_EQ(reader->spec().channels, 1);
  EXPECT_EQ(reader->spec().bits_per_sample, 16);
  auto samples = reader->read_i16_samples();
  ASSERT_TRUE(samples) << samples.error();
  ASSERT_EQ(samples->size(), 5000u);
  EXPECT_EQ((*samples)[0], -2500);
  EXPECT_EQ((*samples)[4999], 2499);
}

TEST(WavReader, AbandonedWriterPatchesSizesToTheSamplesOnDisk) {
  TempDir dir;
  const auto path = dir.path() / "a.wav";
  {
    auto writer = WavFileWriter::create(path, 16000);
    ASSERT_TRUE(writer);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(writer->write_sample(7));
  }  // dropped without finalize
  auto bytes = testing::read_bytes(path);
  // A 44-byte header and ten samples of two bytes each: the destructor also wrote out what was
  // still buffered.
  ASSERT_EQ(bytes.size(), 44u + 20u);
  auto expected = wav_header(16000, 20);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
}

TEST(WavReader, SkipsUnknownChunksWithPadding) {
  TempDir dir;
  const auto path = dir.path() / "a.wav";
  // The LIST chunk declares 3 bytes but takes up 4, because chunks are padded to an even length. A
  // reader that skipped only 3 would land on the padding byte and miss the "data" tag.
  write_bytes(path, riff(concat({fmt_chunk(1, 8000, 16),
                                 tag("LIST"),
                                 le32(3),
                                 {'a', 'b', 'c', 0},
                                 tag("data"),
                                 le32(4),
                                 {1, 0, 0xFF, 0xFF}})));
  auto reader = WavReader::open(path);
  ASSERT_TRUE(reader) << reader.error();
  auto samples = reader->read_i16_samples();
  ASSERT_TRUE(samples) << samples.error();
  EXPECT_EQ(*samples, (std::vector<std::int16_t>{1, -1}));
}

// The RIFF size sits at offset 4, right after the tag, so the input must hold at least 8 bytes.
Bytes with_riff_size(Bytes bytes, std::uint32_t riff_size) {
  const auto size = le32(riff_size);
  std::copy(size.begin(), size.end(), bytes.begin() + 4);
  return bytes;
}

// A writer cut off by the end of its process leaves the sizes unpatched: the samples are then
// the whole frames the file holds. Sizes that the file agrees with are taken as they are.
TEST(WavReader, CutOffFilesReadTheWholeFramesTheyHold) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::int16_t> samples;
  };
  // A data size of 0 is doubted only when the file holds more than its sizes account for. With the
  // LIST chunk the RIFF size matches the file, so 0 really means no samples. The stereo case holds
  // 6 bytes in frames of 4, so one frame (1, 2) is read and the lone 3 is dropped. In the last
  // case the declared 2 bytes fit in the file, so only the first sample counts.
  const Case cases[] = {
      {"data size 0 as the writer left it", header_and_data(0, {1, 0, 2, 0}), {1, 2}},
      {"both sizes 0", with_riff_size(header_and_data(0, {1, 0, 2, 0}), 0), {1, 2}},
      {"cut inside a sample", header_and_data(0, {1, 0, 2, 0, 3}), {1, 2}},
      {"nothing written yet", header_and_data(0, {}), {}},
      {"data size past the end", header_and_data(0x7FFFFFF0u, {1, 0, 0xFF, 0xFF}), {1, -1}},
      {"stereo frames, cut inside a frame",
       riff(concat({fmt_chunk(2, 16000, 16), tag("data"), le32(0xFFFFFFFFu), {1, 0, 2, 0, 3, 0}})),
       {1, 2}},
      {"empty data chunk before another chunk",
       riff(concat({fmt_chunk(1, 16000, 16), tag("data"), le32(0), tag("LIST"), le32(2), {1, 0}})),
       {}},
      {"sizes filled in", header_and_data(2, {1, 0, 2, 0}), {1}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / "cut.wav";
    write_bytes(path, c.bytes);
    auto reader = WavReader::open(path);
    ASSERT_TRUE(reader) << reader.error();
    auto samples = reader->read_i16_samples();
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_EQ(*samples, c.samples);
  }
}

// Broken files: each is refused when opened or when its samples are read, never trusted.
TEST(WavReader, RefusesBrokenFiles) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool fails_at_open;
    const char* fragment;
  };
  // The huge format chunk also tests the bounds arithmetic: 20 + 0xFFFFFFF0 wraps to 4 in 32 bits
  // and would seem to fit. Cutting at 30 bytes lands inside the format chunk, whose body covers
  // bytes 20 to 35. The last two cases open normally, as their headers are well formed; they fail
  // only when 16-bit samples are asked for.
  const Case cases[] = {
      {"empty file", {}, true, "too short"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, true, "RIFF"},
      {"not WAVE", concat({tag("RIFF"), le32(4), tag("AVI ")}), true, "WAVE"},
      {"header only, no chunks", concat({tag("RIFF"), le32(4), tag("WAVE")}), true, "no data chunk"},
      {"fmt chunk claims 4 GiB", riff(concat({tag("fmt "), le32(0xFFFFFFF0u), Bytes(16, 0)})), true,
       "runs past the end"},
      {"cut inside fmt chunk", first_bytes(header_and_data(0, {}), 30), true, "runs past the end"},
      {"fmt chunk too short", riff(concat({tag("fmt "), le32(4), Bytes(4, 0), tag("data"), le32(0)})), true,
       "too short"},
      {"data before fmt", riff(concat({tag("data"), le32(2), {0, 0}, fmt_chunk(1, 16000, 16)})), true,
       "before the format"},
      {"sample rate 0", riff(concat({fmt_chunk(1, 0, 16), tag("data"), le32(0)})), true, "sample rate of 0"},
      {"no channels", riff(concat({fmt_chunk(0, 16000, 16), tag("data"), le32(0)})), true, "no channels"},
      {"float format", riff(concat({fmt_chunk(1, 16000, 32, 3), tag("data"), le32(0)})), true, "format tag 3"},
      {"odd sample width", riff(concat({fmt_chunk(1, 16000, 12), tag("data"), le32(0)})), true, "12 bits"},
      {"data ends inside a sample", header_and_data(3, {1, 2, 3}), false, "inside a sample"},
      {"24-bit samples", riff(concat({fmt_chunk(1, 16000, 24), tag("data"), le32(3), {1, 2, 3, 0}})), false,
       "cannot be read as 16-bit"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / "broken.wav";
    write_bytes(path, c.bytes);
    auto reader = WavReader::open(path);
    if (c.fails_at_open) {
      ASSERT_FALSE(reader);
      EXPECT_NE(reader.error().find(c.fragment), std::string::npos) << reader.error();
      // There is no reader to take samples from after a refused open.
      continue;
    }
    ASSERT_TRUE(reader) << reader.error();
    auto samples = reader->read_i16_samples();
    ASSERT_FALSE(samples);
    EXPECT_NE(samples.error().find(c.fragment), std::string::npos) << samples.error();
  }
}

TEST(WavReader, MissingFileFolderAndFifoAreRefused) {
  TempDir dir;
  auto missing = WavReader::open(dir.path() / "none.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(WavReader::open(dir.path()));

  const auto fifo = dir.path() / "fifo.wav";  // opening must not wait for a writer
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a reader that waited would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto not_regular = WavReader::open(fifo);
  ASSERT_FALSE(not_regular);
  EXPECT_EQ(not_regular.error(), "not a regular file");
}

}  // namespace
}  // namespace corva::engine
