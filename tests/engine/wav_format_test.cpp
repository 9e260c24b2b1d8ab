/*
 * Pins the WAV output down to the byte: the 44-byte header, the files written by the archive and
 * by the failsafe slots, and the conversion between float samples and 16-bit PCM. The two writers
 * share the header but not the conversion. The archive clamps to -1.0..1.0 before scaling, while
 * the slots scale first and saturate, so they differ for samples below -1.0.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/audio_storage.hpp"
#include "engine/failsafe.hpp"
#include "engine/wav_format.hpp"
#include "engine/audio_storage_test_support.hpp"
#include "util/clock.hpp"

namespace corva::engine {
namespace {

using testing::read_bytes;
using testing::TempDir;

// Numbers are stored low byte first: 16000 = 0x3E80 becomes 80 3E, and 32000 = 0x7D00 becomes 00
// 7D.
const std::vector<std::uint8_t> kGoldenHeader16k6Bytes = {
    'R',  'I',  'F', 'F', 42,   0,    0, 0, 'W', 'A', 'V', 'E',  // RIFF size 36 + 6
    'f',  'm',  't', ' ', 16,   0,    0, 0, 1,   0,   1,   0,    // PCM, mono
    0x80, 0x3E, 0,   0,   0x00, 0x7D, 0, 0, 2,   0,   16,  0,    // 16000 Hz, 32000 B/s, align 2, 16 bit
    'd',  'a',  't', 'a', 6,    0,    0, 0,                      // 3 samples
};

// Takes the header by value, so the shared golden bytes stay unchanged.
std::vector<std::uint8_t> with_samples(std::vector<std::uint8_t> header, std::vector<std::uint8_t> samples) {
  header.insert(header.end(), samples.begin(), samples.end());
  return header;
}

TEST(WavFormat, HeaderOfThreeSamplesMatchesGoldenBytes) {
  auto header = wav_header(16000, 6);
  EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()), kGoldenHeader16k6Bytes);
}

TEST(WavFormat, ArchiveWavFileOfThreeSamplesMatchesGoldenBytes) {
  TempDir dir;
  util::ManualClock clock;
  auto storage = AudioStorageManager::create(dir.path());
  ASSERT_TRUE(storage);
  AudioData audio{{0.5f, -1.0f, std::numeric_limits<float>::quiet_NaN()}, 0, 16000};
  auto path = storage->save_as_wav_blocking(dir.path(), audio, util::to_time_point(clock.now()));
  ASSERT_TRUE(path) << path.error().display();
  // 16383 = 0x3FFF, -32767 = 0x8001, NaN -> 0
  EXPECT_EQ(read_bytes(*path), with_samples(kGoldenHeader16k6Bytes, {0xFF, 0x3F, 0x01, 0x80, 0x00, 0x00}));
}

TEST(WavFormat, FailsafeSlotFileOfThreeSamplesMatchesGoldenBytes) {
  TempDir dir;
  auto failsafe = FailsafeManager::create(dir.path(), 3);
  ASSERT_TRUE(failsafe);
  ASSERT_TRUE(failsafe->save_recording(AudioData{{0.5f, -2.0f, std::numeric_limits<float>::quiet_NaN()}, 0, 16000}));
  // No clamping in the slot ring: -2.0 saturates to -32768 = 0x8000.
  EXPECT_EQ(read_bytes(dir.path() / "failsafe_0.wav"),
            with_samples(kGoldenHeader16k6Bytes, {0xFF, 0x3F, 0x00, 0x80, 0x00, 0x00}));
}

TEST(WavFormat, SampleConversionTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float sample;
    std::int16_t slot;     // scaled, truncated, saturated
    std::int16_t archive;  // clamped first
  };
  // Scaling multiplies by 32767 and drops the fraction: 0.99999 gives 32766.67 and so 32766. For
  // -1.0001 the product is about -32770.3, which saturates to -32768 in a slot, while the archive
  // clamps to -1.0 first and stores -32767.
  const Case cases[] = {
      {0.0f, 0, 0},
      {1.0f, 32767, 32767},
      {-1.0f, -32767, -32767},
      {0.99999f, 32766, 32766},
      {0.5f, 16383, 16383},
      {-0.5f, -16383, -16383},
      {1.5f, 32767, 32767},
      {-1.5f, -32768, -32767},
      {2.0f, 32767, 32767},
      {-2.0f, -32768, -32767},
      {-1.00002f, -32767, -32767},  // -32767.655 truncates toward zero
      {-1.0001f, -32768, -32767},
      {inf, 32767, 32767},
      {-inf, -32768, -32767},
      {nan, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pcm16_scaled(c.sample), c.slot) << c.sample;
    EXPECT_EQ(pcm16_clamped(c.sample), c.archive) << c.sample;
  }
}

TEST(WavFormat, ReadBackDividesBy32767) {
  EXPECT_EQ(pcm16_to_float(32767), 1.0f);
  EXPECT_EQ(pcm16_to_float(-32767), -1.0f);
  EXPECT_EQ(pcm16_to_float(0), 0.0f);
  // -32768 comes back slightly below -1.0, as reading does not clamp.
  EXPECT_FLOAT_EQ(pcm16_to_float(-32768), -32768.0f / 32767.0f);
}

}  // namespace
}  // namespace corva::engine
