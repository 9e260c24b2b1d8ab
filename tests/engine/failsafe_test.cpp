/*
 * Checks a store that keeps recent recordings as WAV files in a fixed number of numbered slots,
 * overwriting old ones as it goes round. Creating a manager scans the folder, counts the readable
 * files and uses modification times to pick the slot for the next save; later saves take the slots
 * in turn. The tests therefore plant slot files, set their times, create a manager, save once or
 * more and look at which slots changed. The planting has to come before the manager is created,
 * because that is when the folder is read.
 */
#include <chrono>
#include <csignal>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/audio_storage_test_support.hpp"
#include "engine/failsafe.hpp"
#include "engine/wav_format.hpp"
#include "engine/wav_writer.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::engine {
namespace {

using namespace std::chrono_literals;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// A recording told apart from others by its length.
AudioData recording(std::size_t samples) { return AudioData{std::vector<float>(samples, 0.25f), samples, 16000}; }

// The pattern must match the manager's own file names, since the tests both plant files for it to
// find and read back those it writes.
std::filesystem::path slot(const std::filesystem::path& dir, int n) {
  return dir / ("failsafe_" + std::to_string(n) + ".wav");
}

// Length of the recording in a slot file; nullopt when missing or unreadable.
std::optional<std::size_t> slot_length(const std::filesystem::path& dir, int n) {
  auto audio = FailsafeManager::load_audio_from_file(slot(dir, n));
  if (!audio) return std::nullopt;
  return audio->samples.size();
}

// Gives the slot file a modification time `age` before a fixed time in the past.
void set_age(const std::filesystem::path& path, std::chrono::seconds age) {
  using namespace std::chrono;
  const auto base = file_clock::from_sys(sys_seconds{sys_days{year{2024} / 1 / 1}});
  // Files written in quick succession can have nearly equal times, so the order is set by hand: an
  // age of 30 s is older than one of 10 s. A file saved afterwards without this call has the
  // current time and is newer than all of these.
  std::filesystem::last_write_time(path, base - age);
}

void write_slot(const std::filesystem::path& dir, int n, std::size_t samples, std::chrono::seconds age) {
  // A one-slot manager in a side folder writes the file, so it has the same format as a real
  // recording and is always named failsafe_0.wav. The rename then puts it into the wanted slot and
  // leaves the side folder empty for the next call. A failing ASSERT here ends only this helper,
  // not the test that called it.
  auto manager = FailsafeManager::create(dir / "scratch", 1);
  ASSERT_TRUE(manager);
  ASSERT_TRUE(manager->save_recording(recording(samples)));
  std::filesystem::rename(dir / "scratch" / "failsafe_0.wav", slot(dir, n));
  set_age(slot(dir, n), age);
}

TEST(Failsafe, EmptyFolderRotatesThroughTheSlots) {
  TempDir tmp;
  const auto dir = tmp.path() / "data" / "failsafe";  // created with its parents
  auto manager = FailsafeManager::create(dir, 3);
  ASSERT_TRUE(manager) << manager.error().display();
  EXPECT_EQ(manager->get_count(), 0u);
  // The fourth save wraps round to slot 0 and replaces the 10 samples there, while the count stays
  // at the capacity of 3.
  for (std::size_t n : {10, 20, 30, 40}) ASSERT_TRUE(manager->save_recording(recording(n)));
  EXPECT_EQ(slot_length(dir, 0), 40u);
  EXPECT_EQ(slot_length(dir, 1), 20u);
  EXPECT_EQ(slot_length(dir, 2), 30u);
  EXPECT_EQ(manager->get_count(), 3u);
}

// Contents are not compared between saves: an identical recording takes a slot of its own.
TEST(Failsafe, SavingTheSameRecordingTwiceFillsTwoSlots) {
  TempDir tmp;
  auto manager = FailsafeManager::create(tmp.path(), 3);
  ASSERT_TRUE(manager);
  const auto audio = recording(5);
  ASSERT_TRUE(manager->save_recording(audio));
  ASSERT_TRUE(manager->save_recording(audio));
  EXPECT_EQ(slot_length(tmp.path(), 0), 5u);
  EXPECT_EQ(slot_length(tmp.path(), 1), 5u);
  EXPECT_FALSE(std::filesystem::exists(slot(tmp.path(), 2)));
  EXPECT_EQ(manager->get_count(), 2u);
}

TEST(Failsafe, RotationContinuesAcrossARestart) {
  TempDir tmp;
  {
    auto first = FailsafeManager::create(tmp.path(), 3);
    ASSERT_TRUE(first);
    // Four saves: slots 0, 1, 2, 0; each file a second newer than the one before.
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(first->save_recording(recording(static_cast<std::size_t>(100 + i))));
      // The ages are 10, 9, 8 and 7 s for slots 0, 1, 2 and 0. Slot 0 is thus written twice and
      // ends up newest with 103 samples, which leaves slot 1 as the oldest.
      set_age(slot(tmp.path(), i % 3), std::chrono::seconds(10 - i));
    }
  }
  // The first manager is gone by now, so the second can learn the position only from the files.
  auto second = FailsafeManager::create(tmp.path(), 3);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->get_count(), 3u);
  ASSERT_TRUE(second->save_recording(recording(7)));
  EXPECT_EQ(slot_length(tmp.path(), 1), 7u);  // the oldest file
  ASSERT_TRUE(second->save_recording(recording(8)));
  EXPECT_EQ(slot_length(tmp.path(), 2), 8u);
  EXPECT_EQ(slot_length(tmp.path(), 0), 103u);
  EXPECT_EQ(second->get_count(), 3u);
}

TEST(Failsafe, StartUpPicksTheSlotWithTheOldestFile) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> slots_and_ages;  // slot, age in seconds
    int expected_slot;
  };
  // The oldest file decides even when other slots are free: with only slot 2 filled, slot 2 is
  // overwritten. In the last row slot 2 is written first, which shows that a tie goes by slot
  // number and not by order of creation.
  const Case cases[] = {
      {"modified in the order 1, 2, 0", {{1, 30}, {2, 20}, {0, 10}}, 1},
      {"only slots 0 and 1, slot 0 older", {{0, 20}, {1, 10}}, 0},
      {"only slot 2", {{2, 5}}, 2},
      {"equal times keep the lower slot", {{2, 10}, {1, 10}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    for (auto [n, age] : c.slots_and_ages) write_slot(tmp.path(), n, 50, std::chrono::seconds(age));
    auto manager = FailsafeManager::create(tmp.path(), 3);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->get_count(), c.slots_and_ages.size());
    ASSERT_TRUE(manager->save_recording(recording(9)));
    for (int n = 0; n < 3; ++n) {
      bool had_file = false;
      for (auto [s, age] : c.slots_and_ages) had_file |= s == n;
      // A slot holds 9 samples if it was chosen, 50 if it was planted and left alone, and nothing
      // if it never had a file.
      std::optional<std::size_t> expected;
      if (n == c.expected_slot)
        expected = 9;
      else if (had_file)
        expected = 50;
      EXPECT_EQ(slot_length(tmp.path(), n), expected) << "slot " << n;
    }
  }
}

// A damaged file is left out of the count, but its modification time still takes part in choosing
// the next slot. Here it is the oldest, so the next save replaces it.
TEST(Failsafe, UnreadableSlotFilesAreSkippedButKeepTheirTurn) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const auto header = wav_header(16000, 2000);
  // This header has full length but a sample rate of 0, so the length alone does not make a file
  // readable.
  auto zero_rate = [] {
    auto header = wav_header(0, 0);
    return std::vector<std::uint8_t>(header.begin(), header.end());
  }();
  const Case cases[] = {
      {"garbage", std::vector<std::uint8_t>(300, 0x5A)},
      {"empty", {}},
      {"cut inside the header", std::vector<std::uint8_t>(header.begin(), header.begin() + 20)},
      {"sample rate 0", zero_rate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    write_slot(tmp.path(), 0, 50, 20s);
    write_bytes(slot(tmp.path(), 1), c.bytes);
    set_age(slot(tmp.path(), 1), 30s);  // the oldest
    write_slot(tmp.path(), 2, 60, 10s);

    // The sink starts after the planting, whose helper managers may log too, and before the scan
    // whose messages are checked.
    util::log::CaptureSink logs;
    auto manager = FailsafeManager::create(tmp.path(), 3);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->get_count(), 2u);
    const std::string warning_start =
        "Skipping corrupted failsafe file " + util::debug_path(slot(tmp.path(), 1)) + ": File system error: ";
    bool warned = false;
    for (const auto& record : logs.records()) {
      // The cause in the middle of the message depends on the kind of damage, so only the start
      // and the end are compared.
      warned |= record.level == util::log::Level::Warn && record.target == kFailsafeLogTarget &&
                record.message.starts_with(warning_start) &&
                record.message.ends_with(". File will be overwritten on next save.");
    }
    EXPECT_TRUE(warned);
    EXPECT_TRUE(logs.contains(util::log::Level::Info, kFailsafeLogTarget,
                              "Loaded 2 existing failsafe recordings (1 corrupted files skipped)"));
    // This must be read before the save below, which replaces the file.
    EXPECT_EQ(read_bytes(slot(tmp.path(), 1)), c.bytes);  // left as it was

    ASSERT_TRUE(manager->save_recording(recording(9)));
    EXPECT_EQ(slot_length(tmp.path(), 1), 9u);
    EXPECT_EQ(slot_length(tmp.path(), 0), 50u);
    // The count goes from 2 to 3 because the slot that was skipped now holds a readable recording.
    EXPECT_EQ(manager->get_count(), 3u);
  }
}

TEST(Failsafe, LoadGivesDurationAndExactReadBack) {
  TempDir tmp;
  auto manager = FailsafeManager::create(tmp.path(), 2);
  ASSERT_TRUE(manager);
  // The record claims 1 ms, but 32000 samples at 16000 Hz give 2000 ms on loading. The 15 samples
  // of the next one last 0.9375 ms, which is cut to 0. Both full-scale values must come back
  // exactly.
  ASSERT_TRUE(manager->save_recording(AudioData{std::vector<float>(32000, 1.0f), 1, 16000}));
  ASSERT_TRUE(manager->save_recording(AudioData{std::vector<float>(15, -1.0f), 1, 16000}));

  auto two_seconds = FailsafeManager::load_audio_from_file(slot(tmp.path(), 0));
  ASSERT_TRUE(two_seconds);
  EXPECT_EQ(two_seconds->duration_ms, 2000u);  // from the file, not from the saved record
  EXPECT_EQ(two_seconds->sample_rate, 16000u);
  EXPECT_EQ(two_seconds->samples.front(), 1.0f);

  auto short_one = FailsafeManager::load_audio_from_file(slot(tmp.path(), 1));
  ASSERT_TRUE(short_one);
  EXPECT_EQ(short_one->duration_ms, 0u);
  EXPECT_EQ(short_one->samples.front(), -1.0f);
}

// A child process writes a slot file as save_recording does and is killed before it finishes,
// so the header keeps the sizes it was created with and only the flushed buffers are on disk.
void write_slot_and_get_killed(const std::filesystem::path& path, int samples) {
  // The child leaves by _exit or SIGKILL, so it never runs the test framework's exit code or
  // flushes output buffers copied from the parent. SIGKILL cannot be caught, so the writer's
  // destructor gets no chance to complete the file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto writer = WavFileWriter::create(path, 16000);
    if (!writer) ::_exit(1);
    for (int i = 0; i < samples; ++i) {
      if (!writer->write_sample(static_cast<std::int16_t>(i % 1000))) ::_exit(1);
    }
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An exit with status 1 means the child could not write, which must not pass for the intended
  // kill.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

TEST(Failsafe, SlotOfAKilledWriterIsRegisteredWithTheAudioOnDisk) {
  TempDir tmp;
  write_slot_and_get_killed(slot(tmp.path(), 0), 10000);
  // Two full 8 KiB buffers reached the file; the third was still in memory.
  constexpr std::size_t kOnDisk = 2 * WavFileWriter::kBufferSize / 2;
  // The 10000 samples are 20000 bytes. Two buffers hold 16384 of them, or 8192 samples, and the
  // last 3616 bytes are lost.
  ASSERT_EQ(std::filesystem::file_size(slot(tmp.path(), 0)), kWavHeaderSize + 2 * kOnDisk);

  util::log::CaptureSink logs;
  auto manager = FailsafeManager::create(tmp.path(), 3);
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->get_count(), 1u);
  // The message has no part about skipped files, so the unfinished file counts as a good
  // recording.
  EXPECT_TRUE(logs.contains(util::log::Level::Info, kFailsafeLogTarget, "Loaded 1 existing failsafe recordings"));

  auto audio = FailsafeManager::load_audio_from_file(slot(tmp.path(), 0));
  ASSERT_TRUE(audio) << audio.error().display();
  ASSERT_EQ(audio->samples.size(), kOnDisk);
  EXPECT_EQ(audio->duration_ms, kOnDisk * 1000 / 16000);
  // The length must come from the bytes present: 8192 samples last 512 ms. The last one checked,
  // at index 8191, was written as 191.
  for (std::size_t i : {std::size_t{0}, std::size_t{999}, kOnDisk - 1}) {
    EXPECT_EQ(audio->samples[i], pcm16_to_float(static_cast<std::int16_t>(i % 1000))) << "sample " << i;
  }
}

TEST(Failsafe, LoadErrorsNameTheFile) {
  TempDir tmp;
  const auto path = tmp.path() / "missing.wav";
  util::log::CaptureSink logs;
  auto missing = FailsafeManager::load_audio_from_file(path);
  ASSERT_FALSE(missing);
  const std::string expected = "File system error: Failed to open failsafe WAV file at " + util::debug_path(path) +
                               ": No such file or directory (os error 2). File may be corrupted or incomplete.";
  EXPECT_EQ(missing.error().display(), expected);
  // The failure is logged twice, under the general error target and under the store's own, with
  // different wording.
  EXPECT_TRUE(logs.contains(util::log::Level::Error, "corva::errors", expected));
  EXPECT_TRUE(logs.contains(util::log::Level::Error, kFailsafeLogTarget,
                            "Failed to open WAV file at " + util::debug_path(path) +
                                ": No such file or directory (os error 2). File may be corrupted or missing."));
}

// Zero is refused, while a size above 100 only draws a warning and the manager still works.
// Exactly 100 is within the limit.
TEST(Failsafe, CapacityLimits) {
  TempDir tmp;
  util::log::CaptureSink logs;
  auto zero = FailsafeManager::create(tmp.path(), 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().kind(), core::CorvaError::Kind::Config);
  EXPECT_EQ(zero.error().display(), "Configuration error: Failsafe capacity must be at least 1");

  auto large = FailsafeManager::create(tmp.path(), 101);
  ASSERT_TRUE(large);
  EXPECT_TRUE(logs.contains(util::log::Level::Warn, kFailsafeLogTarget,
                            "Failsafe capacity 101 exceeds recommended maximum of 100. This may use significant disk "
                            "space."));

  // Without this the warning for 101 would still be in the sink and the negative check would fail.
  logs.clear();
  ASSERT_TRUE(FailsafeManager::create(tmp.path(), 100));
  EXPECT_FALSE(logs.contains_text("exceeds recommended maximum"));
}

TEST(Failsafe, SlotFileThatCannotBeCreatedFailsAndKeepsTheBuffer) {
  TempDir tmp;
  auto manager = FailsafeManager::create(tmp.path(), 2);
  ASSERT_TRUE(manager);
  // The folder is made after the manager, so the scan has not seen it. Opening a directory for
  // writing fails, which makes the save fail without changing permissions.
  std::filesystem::create_directory(slot(tmp.path(), 0));  // a folder where the slot file should go
  auto failed = manager->save_recording(recording(3));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), core::CorvaError::Kind::FileSystem);
  EXPECT_TRUE(failed.error().display().starts_with("File system error: Failed to create failsafe WAV file at " +
                                                   util::debug_path(slot(tmp.path(), 0)) + ": "));
  EXPECT_EQ(manager->get_count(), 0u);
  // A failed save still uses up its turn, so one blocked slot does not stop later recordings; this
  // one goes to slot 1.
  ASSERT_TRUE(manager->save_recording(recording(4)));  // the slot counter moved on
  EXPECT_EQ(slot_length(tmp.path(), 1), 4u);
}

}  // namespace
}  // namespace corva::engine
