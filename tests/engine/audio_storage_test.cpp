/*
 * Checks how recordings reach the disk: as an Opus file, or as a WAV file when the Opus path
 * fails, with a JSON sidecar sharing the audio file's base name. The storage tests set a manual
 * clock to a fixed UTC moment, so folder names, file names and timestamps can be compared as exact
 * text. They create a storage over a scratch folder, save short synthetic audio, then look at the
 * returned path, the folder listing, the sidecar or the captured log. Failures are brought about
 * by a substitute encoder factory, an unsuitable sample rate, a plain file where a folder is
 * needed, or a file size limit.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "engine/audio_storage.hpp"
#include "engine/audio_storage_sidecar.hpp"
#include "engine/audio_storage_test_support.hpp"
#include "engine/wav_reader.hpp"
#include "support/file_size_limit.hpp"
#include "util/clock.hpp"
#include "support/scoped_env.hpp"
#include "util/log.hpp"

namespace corva::engine {
namespace {

using namespace std::chrono;
using ::corva::testing::FileSizeLimit;
using testing::file_names;
using testing::read_text;
using testing::TempDir;

// 2025-03-07 14:05:09 UTC.
constexpr sys_seconds kSavedAt = sys_days{year{2025} / 3 / 7} + hours{14} + minutes{5} + seconds{9};

// Builds the exact sidecar expected on disk, so key order, indentation and the missing final
// newline all count in a comparison. The doubled braces are fmt escapes for single ones. Channels
// are fixed at 1, and a WAV recording is expected with a bitrate of 0.
std::string sidecar_text(std::uint64_t duration, std::uint32_t rate, std::uint32_t bitrate, const char* time) {
  return fmt::format(
      "{{\n  \"original_duration_ms\": {},\n  \"sample_rate\": {},\n  \"channels\": 1,\n  \"opus_bitrate\": {},\n"
      "  \"timestamp\": \"{}\"\n}}",
      duration, rate, bitrate, time);
}

// The duration is passed through and not derived from the sample count, so callers supply a
// matching pair: 1000 samples at 16000 Hz last 62.5 ms, given as 62. A peak of 0.3 keeps the sine
// well inside the -1 to 1 range.
AudioData speech(std::size_t samples, std::uint64_t duration_ms) {
  AudioData audio{std::vector<float>(samples), duration_ms, 16000};
  for (std::size_t i = 0; i < samples; ++i) audio.samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.1f);
  return audio;
}

// The fraction uses the shortest of the four widths that loses nothing, and zeros inside that
// width stay: 100 ms gives .100, not .1, and 1 us needs six digits, .000001. A whole second has no
// fraction and no dot.
TEST(AudioStorageSidecar, TimestampFractionHasZeroThreeSixOrNineDigits) {
  struct Case {
    nanoseconds sub_second;
    const char* text;
  };
  const Case cases[] = {
      {0ns, "2025-03-07T14:05:09Z"},
      {123ms, "2025-03-07T14:05:09.123Z"},
      {123456us, "2025-03-07T14:05:09.123456Z"},
      {123456789ns, "2025-03-07T14:05:09.123456789Z"},
      {100ms, "2025-03-07T14:05:09.100Z"},
      {1us, "2025-03-07T14:05:09.000001Z"},
      {1ns, "2025-03-07T14:05:09.000000001Z"},
  };
  for (const Case& c : cases) {
    auto json = sidecar_json(RecordingMetadata{1234, 16000, 1, 24000, kSavedAt + c.sub_second});
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, sidecar_text(1234, 16000, 24000, c.text));
  }
}

TEST(AudioStorage, SavesOpusAndSidecarInTheUtcDateFolder) {
  TempDir tmp;
  util::ManualClock clock{system_clock::time_point(kSavedAt + 123456us)};
  // The sink has to exist before create() runs, because the message about the new root folder is
  // logged there and is checked below.
  util::log::CaptureSink logs;
  auto storage = AudioStorageManager::create(tmp.path() / "audio", clock);
  ASSERT_TRUE(storage);
  EXPECT_TRUE(logs.contains(util::log::Level::Info, kAudioStorageLogTarget,
                            "Created audio storage root: " + (tmp.path() / "audio").string()));

  auto path = storage->save_audio(speech(1000, 62));
  ASSERT_TRUE(path) << path.error().display();
  const auto folder = tmp.path() / "audio" / "2025" / "03" / "07";
  EXPECT_EQ(*path, folder / "2025-03-07_14-05-09.opus");
  EXPECT_EQ(file_names(folder), (std::vector<std::string>{"2025-03-07_14-05-09.json", "2025-03-07_14-05-09.opus"}));
  // The sidecar keeps the microseconds that the file name drops, so the exact moment of a
  // recording is found only here.
  EXPECT_EQ(read_text(folder / "2025-03-07_14-05-09.json"),
            sidecar_text(62, 16000, 24000, "2025-03-07T14:05:09.123456Z"));
  EXPECT_TRUE(logs.contains(util::log::Level::Info, kAudioStorageLogTarget, "Audio saved successfully as Opus"));
}

TEST(AudioStorage, NearMidnightTheUtcDayNamesFolderAndFile) {
  // Local time is already the next day (UTC+14); every name follows the UTC day.
  struct TzsetOnExit {
    // Locals are destroyed in reverse order, so this runs once tz has put the old TZ value back.
    // Without the second tzset() the C library could keep using the test's zone in later tests.
    ~TzsetOnExit() { ::tzset(); }
  } retime;  // after the variable below is restored
  // At 23:59:59 UTC on 31 December it is already 13:59:59 on 1 January in this zone. A name built
  // from local time would therefore land in the 2026 folder and fail the checks.
  corva::testing::ScopedEnv tz("TZ", "Pacific/Kiritimati");
  ::tzset();

  TempDir tmp;
  util::ManualClock clock{system_clock::time_point(sys_days{year{2025} / 12 / 31} + 23h + 59min + 59s + 600ms)};
  auto storage = AudioStorageManager::create(tmp.path(), clock);
  ASSERT_TRUE(storage);
  auto path = storage->save_audio(speech(320, 20));
  ASSERT_TRUE(path);
  const auto folder = tmp.path() / "2025" / "12" / "31";
  EXPECT_EQ(*path, folder / "2025-12-31_23-59-59.opus");
  EXPECT_EQ(read_text(folder / "2025-12-31_23-59-59.json"), sidecar_text(20, 16000, 24000, "2025-12-31T23:59:59.600Z"));

  // The storage sees the change because it reads this same clock at each save. 23:59:59.600 plus
  // 400 ms is exactly midnight, so day, month and year all roll over at once.
  clock.advance(400ms);  // now 2026-01-01 00:00:00 UTC
  auto next = storage->save_audio(speech(320, 20));
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, tmp.path() / "2026" / "01" / "01" / "2026-01-01_00-00-00.opus");
}

// Names have a resolution of one second, so the three saves at .000, .300 and .600 compete for one
// base name. The first gets it without a suffix, the second skips the occupied -1 and gets -2, and
// the third gets -3.
TEST(AudioStorage, SavesInTheSameSecondKeepEveryRecording) {
  TempDir tmp;
  util::ManualClock clock{system_clock::time_point(kSavedAt)};
  auto storage = AudioStorageManager::create(tmp.path(), clock);
  ASSERT_TRUE(storage);
  const auto folder = tmp.path() / "2025" / "03" / "07";
  std::filesystem::create_directories(folder);
  // A sidecar left without its audio also takes the name.
  testing::write_bytes(folder / "2025-03-07_14-05-09-1.json", {'x'});

  auto first = storage->save_audio(speech(640, 40));
  clock.advance(300ms);
  auto second = storage->save_audio(speech(960, 60));
  clock.advance(300ms);
  // Calls the WAV writer directly, with folder and time given by the caller. It must pass over -2
  // although only a .json and an .opus exist there: a base name is taken whatever the extension,
  // or two recordings would share one sidecar.
  auto third = storage->save_as_wav_blocking(folder, speech(320, 20), util::to_time_point(clock.now()));
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*first, folder / "2025-03-07_14-05-09.opus");
  EXPECT_EQ(*second, folder / "2025-03-07_14-05-09-2.opus");
  EXPECT_EQ(*third, folder / "2025-03-07_14-05-09-3.wav");
  EXPECT_EQ(file_names(folder), (std::vector<std::string>{"2025-03-07_14-05-09-1.json", "2025-03-07_14-05-09-2.json",
                                                          "2025-03-07_14-05-09-2.opus", "2025-03-07_14-05-09-3.json",
                                                          "2025-03-07_14-05-09-3.wav", "2025-03-07_14-05-09.json",
                                                          "2025-03-07_14-05-09.opus"}));
  // The lone sidecar must survive untouched, which shows that a taken name is skipped and not
  // overwritten.
  EXPECT_EQ(read_text(folder / "2025-03-07_14-05-09-1.json"), "x");
  EXPECT_EQ(read_text(folder / "2025-03-07_14-05-09.json"), sidecar_text(40, 16000, 24000, "2025-03-07T14:05:09Z"));
  EXPECT_EQ(read_text(folder / "2025-03-07_14-05-09-2.json"),
            sidecar_text(60, 16000, 24000, "2025-03-07T14:05:09.300Z"));
  EXPECT_EQ(read_text(folder / "2025-03-07_14-05-09-3.json"), sidecar_text(20, 16000, 0, "2025-03-07T14:05:09.600Z"));
}

// Can be created without trouble but refuses each frame, so the failure comes during encoding and
// not from the factory. This reaches a different error path than the two factories that return an
// error.
class FailingEncoder final : public OpusFrameEncoder {
 public:
  std::expected<std::size_t, std::string> encode(std::span<const std::int16_t>, std::span<std::uint8_t>) override {
    return std::unexpected(opus_error_debug("opus_encode", -3));
  }
  std::size_t lookahead() const override { return 0; }
};

TEST(AudioStorage, FallsBackToWavWhenTheOpusRoadFails) {
  struct Case {
    const char* name;
    OpusEncoderFactory factory;
    std::uint32_t sample_rate;
    std::string error;
  };
  // Must outlive the cases, since the first two factories capture it by reference and are called
  // only inside the loop.
  const std::string internal = opus_error_debug("opus_encoder_create", -3);
  const Case cases[] = {
      {"encoder cannot be created",
       [&] {
         return std::unexpected(OpusEncoderError{OpusEncoderError::Step::Create, internal});
       },
       16000, "Failed to create Opus encoder: " + internal},
      {"bitrate refused",
       [&] {
         return std::unexpected(OpusEncoderError{OpusEncoderError::Step::SetBitrate, internal});
       },
       16000, "Failed to set Opus bitrate: " + internal},
      {"frame cannot be encoded",
       []() -> std::expected<std::unique_ptr<OpusFrameEncoder>, OpusEncoderError> {
         return std::make_unique<FailingEncoder>();
       },
       16000,
       "Failed to encode Opus frame: OpusError { function: \"opus_encode\", code: -3, message: \"internal "
       "error\" }"},
      {"rate other than 16 kHz", make_libopus_encoder, 44100, "Opus encoding needs 16000 Hz audio, got 44100 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    util::ManualClock clock{system_clock::time_point(kSavedAt)};
    auto storage = AudioStorageManager::create(tmp.path(), clock, c.factory);
    ASSERT_TRUE(storage);
    util::log::CaptureSink logs;
    // Three samples are enough, because the WAV size can then be checked by hand: a 44-byte header
    // plus 3 samples of 2 bytes is 50 bytes, the figure also expected in the log.
    AudioData audio = speech(3, 0);
    audio.sample_rate = c.sample_rate;
    auto path = storage->save_audio(audio);
    ASSERT_TRUE(path) << path.error().display();

    const auto folder = tmp.path() / "2025" / "03" / "07";
    EXPECT_EQ(*path, folder / "2025-03-07_14-05-09.wav");
    EXPECT_EQ(file_names(folder), (std::vector<std::string>{"2025-03-07_14-05-09.json", "2025-03-07_14-05-09.wav"}));
    // The fallback keeps the recording's own rate, 44100 in the last case, in both the sidecar and
    // the WAV header; nothing is resampled to suit Opus.
    EXPECT_EQ(read_text(folder / "2025-03-07_14-05-09.json"),
              sidecar_text(0, c.sample_rate, 0, "2025-03-07T14:05:09Z"));
    EXPECT_EQ(std::filesystem::file_size(*path), 44u + 6u);
    auto reader = WavReader::open(*path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->spec().sample_rate, c.sample_rate);

    EXPECT_TRUE(logs.contains(util::log::Level::Error, "corva::errors", "Audio encoding error: " + c.error));
    EXPECT_TRUE(
        logs.contains(util::log::Level::Warn, kAudioStorageLogTarget,
                      "Opus encoding failed: Audio encoding error: " + c.error + ". Falling back to WAV format."));
    EXPECT_TRUE(
        logs.contains(util::log::Level::Info, kAudioStorageLogTarget, "Audio saved successfully as WAV: 50 bytes"));
  }
}

TEST(AudioStorage, FolderFailuresAreReported) {
  TempDir tmp;
  testing::write_bytes(tmp.path() / "plain-file", {'x'});

  auto under_file = AudioStorageManager::create(tmp.path() / "plain-file" / "audio");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().display(),
            "File system error: Failed to create storage root: Not a directory (os error 20)");

  // A root that is not a folder is taken as it is; saving then fails at the date folder.
  util::ManualClock clock{system_clock::time_point(kSavedAt)};
  auto file_root = AudioStorageManager::create(tmp.path() / "plain-file", clock);
  ASSERT_TRUE(file_root);
  // There is no WAV fallback here: both formats need the date folder, so its error goes straight
  // back to the caller.
  auto saved = file_root->save_audio(speech(10, 1));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().display(),
            "File system error: Failed to create date directory: Not a directory (os error 20)");
  EXPECT_EQ(read_text(tmp.path() / "plain-file"), "x");
}

TEST(AudioStorage, FailedOpusSidecarRemovesTheOpusPairAndFallsBackToWav) {
  TempDir tmp;
  util::ManualClock clock{system_clock::time_point(kSavedAt)};
  auto storage = AudioStorageManager::create(tmp.path(), clock);
  ASSERT_TRUE(storage);
  const auto folder = tmp.path() / "2025" / "03" / "07";
  std::filesystem::create_directories(folder);
  const std::string wav_sidecar = sidecar_text(0, 16000, 0, "2025-03-07T14:05:09Z");
  // The size limit below only works if the Opus sidecar is the longer one. The texts differ just
  // in the bitrate, 24000 against 0, which makes 136 bytes against 132.
  ASSERT_GT(sidecar_text(0, 16000, 24000, "2025-03-07T14:05:09Z").size(), wav_sidecar.size());

  util::log::CaptureSink logs;
  std::expected<std::filesystem::path, core::CorvaError> path;
  {
    // The empty recording's Opus file (98 bytes) and the WAV sidecar fit; the Opus sidecar does not.
    FileSizeLimit limit(wav_sidecar.size());
    path = storage->save_audio(AudioData{{}, 0, 16000});
  }
  ASSERT_TRUE(path) << path.error().display();
  EXPECT_EQ(*path, folder / "2025-03-07_14-05-09.wav");
  // A leftover .opus would show up here. The WAV also gets the name without a suffix, so the
  // failed pair must be gone before the fallback picks its name.
  EXPECT_EQ(file_names(folder), (std::vector<std::string>{"2025-03-07_14-05-09.json", "2025-03-07_14-05-09.wav"}));
  EXPECT_EQ(std::filesystem::file_size(folder / "2025-03-07_14-05-09.wav"), 44u);
  EXPECT_EQ(read_text(folder / "2025-03-07_14-05-09.json"), wav_sidecar);
  EXPECT_TRUE(logs.contains_text("Opus encoding failed: File system error: Failed to write metadata file: "));
}

// A full disk while the files are written: each failed pair takes its files away again, so no
// partial or lone audio file is left without its sidecar.
TEST(AudioStorage, FullDiskLeavesNoFilesOfTheFailedPairs) {
  struct Case {
    const char* name;
    rlim_t limit;
  };
  // A limit of 40 cuts the WAV inside its 44-byte header, so a partly written file exists and has
  // to be removed; with 0 not even the first byte can be stored.
  const Case cases[] = {
      {"nothing fits", 0},
      {"the start of each audio file fits", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    util::ManualClock clock{system_clock::time_point(kSavedAt)};
    auto storage = AudioStorageManager::create(tmp.path(), clock);
    ASSERT_TRUE(storage);
    const auto folder = tmp.path() / "2025" / "03" / "07";
    // Made beforehand because file_names also returns an empty list for a missing folder, which
    // would make the last check prove less.
    std::filesystem::create_directories(folder);
    std::expected<std::filesystem::path, core::CorvaError> path;
    {
      FileSizeLimit limit(c.limit);
      path = storage->save_audio(speech(1000, 62));
    }
    ASSERT_FALSE(path);
    // The Opus attempt fails first, then the fallback fails too, and the caller receives the error
    // of the WAV attempt.
    EXPECT_EQ(path.error().display(), "File system error: Failed to write WAV file: File too large (os error 27)");
    EXPECT_EQ(file_names(folder), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace corva::engine
