/*
 * Keeps the latest recordings as WAV files in a fixed number of numbered slots that are
 * overwritten in rotation. create prepares the folder, rebuilds the entry list from the files
 * already there and picks the slot to write next; save_recording then claims a slot, writes the
 * file and records the entry. The entry list runs from oldest to newest, so the front is the one
 * to drop when it is full. The next slot and the entry list each have their own lock, and neither
 * is held while a file is written.
 */
#include "engine/failsafe.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "engine/wav_format.hpp"
#include "engine/wav_reader.hpp"
#include "engine/wav_writer.hpp"
#include "util/error_values.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::engine {
namespace {

using core::CorvaError;
using util::debug_path;
constexpr std::string_view kTarget = kFailsafeLogTarget;
// Exceeding this only logs a warning; the capacity is still used as given.
constexpr std::size_t kRecommendedMaxCapacity = 100;

std::string system_text(const std::error_code& error) { return util::IoError::from_errno(error.value()).display(); }

// The file's modification time, or the system's error text of the step that failed.
struct ModifiedTime {
  // Empty exactly when one of the two steps failed; error then holds the text.
  std::optional<std::chrono::system_clock::time_point> time;
  // Tells a failed status query from a failed read of the time, so that callers can word their
  // messages accordingly.
  bool metadata_failed = false;
  std::string error;
};

ModifiedTime modified_time(const std::filesystem::path& path) {
  // The status query comes first only to separate the two kinds of failure; its result is not
  // used.
  std::error_code error;
  (void)std::filesystem::status(path, error);
  if (error) return {std::nullopt, true, system_text(error)};
  auto file_time = std::filesystem::last_write_time(path, error);
  if (error) return {std::nullopt, false, system_text(error)};
  // File times have their own clock and epoch. Converting them to the system clock makes them fit
  // the timestamp type of the entries.
  return {std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(file_time)),
          false,
          {}};
}

// An error while checking counts as absent, so such a slot is passed over without a log line.
bool file_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

// The clock is kept as a pointer and must outlive the manager. The buffer and slot state sit
// behind shared pointers, which lets the const save_recording change them and create return the
// manager by value.
FailsafeManager::FailsafeManager(std::filesystem::path dir, std::size_t capacity, const util::Clock& clock)
    : dir_(std::move(dir)),
      buffer_(std::make_shared<Buffer>()),
      current_slot_(std::make_shared<Slot>()),
      capacity_(capacity),
      clock_(&clock) {}

// The slot number alone fixes the name, so writing to a slot again reuses the same path.
std::filesystem::path FailsafeManager::slot_path(std::size_t slot) const {
  return dir_ / fmt::format("failsafe_{}.wav", slot);
}

// Capacity 0 is refused here because the rotation takes the slot number modulo the capacity. Files
// that cannot be read do not make creation fail; only the capacity and the folder can.
std::expected<FailsafeManager, CorvaError> FailsafeManager::create(std::filesystem::path dir, std::size_t capacity,
                                                                   const util::Clock& clock) {
  if (capacity == 0) return std::unexpected(CorvaError::config("Failsafe capacity must be at least 1"));
  if (capacity > kRecommendedMaxCapacity) {
    util::log::warn(kTarget,
                    "Failsafe capacity {} exceeds recommended maximum of 100. This may use significant disk space.",
                    capacity);
  }
  util::log::info(kTarget, "Initializing FailsafeManager with capacity {} at {}", capacity, debug_path(dir));

  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) {
    // Missing parent folders are created as well.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
      return std::unexpected(CorvaError::file_system(
          fmt::format("Failed to create failsafe directory at {}: {}", debug_path(dir), system_text(error))));
    }
    util::log::debug(kTarget, "Created failsafe directory: {}", debug_path(dir));
  }

  FailsafeManager manager(std::move(dir), capacity, clock);
  // Both steps read the folder, and the slot chosen must be set before the first save, or rotation
  // would not continue from the files on disk. No lock is needed for that, as the manager is still
  // local to this function.
  manager.load_existing_slots();
  const std::size_t next = manager.choose_next_slot();
  manager.current_slot_->next = next;
  util::log::debug(kTarget, "Set current_slot to {} for continued rotation", next);
  util::log::info(kTarget, "FailsafeManager initialized successfully");
  return manager;
}

// Only slots below the present capacity are looked at: with capacity 5, a file failsafe_7.wav left
// from a larger setting is neither loaded nor overwritten.
void FailsafeManager::load_existing_slots() {
  util::log::debug(kTarget, "Loading existing failsafe recordings from {}", debug_path(dir_));
  std::vector<FailsafeEntry> found;
  std::size_t corrupted = 0;
  for (std::size_t slot = 0; slot < capacity_; ++slot) {
    const auto path = slot_path(slot);
    if (!file_exists(path)) continue;
    // The lambda lets both failing steps return early with an error, which the loop then logs and
    // counts in one place.
    auto entry = [&]() -> std::expected<FailsafeEntry, CorvaError> {
      ModifiedTime modified = modified_time(path);
      if (!modified.time) {
        const char* what = modified.metadata_failed ? "Failed to read metadata for" : "Failed to get modified time for";
        return std::unexpected(
            CorvaError::file_system(fmt::format("{} {}: {}", what, debug_path(path), modified.error)));
      }
      // The whole file is decoded, which shows that it can be read and gives its duration; the
      // samples are then dropped and only path, duration and time are kept.
      auto audio = load_audio_from_file(path);
      if (!audio) return std::unexpected(std::move(audio.error()));
      return FailsafeEntry{path, audio->duration_ms, *modified.time};
    }();
    if (!entry) {
      util::log::warn(kTarget, "Skipping corrupted failsafe file {}: {}. File will be overwritten on next save.",
                      debug_path(path), entry.error().display());
      ++corrupted;
      continue;
    }
    util::log::debug(kTarget, "Loaded existing failsafe recording: {}", debug_path(path));
    found.push_back(std::move(*entry));
  }

  // Slot order is not age order once the rotation has wrapped: with capacity 3 and slot 0 just
  // rewritten, the order by age is 1, 2, 0. Sorting puts the oldest first, as pop_front in
  // save_recording relies on.
  std::stable_sort(found.begin(), found.end(),
                   [](const FailsafeEntry& a, const FailsafeEntry& b) { return a.timestamp < b.timestamp; });
  std::lock_guard lock(buffer_->mutex);
  for (auto& entry : found) buffer_->entries.push_back(std::move(entry));
  if (corrupted == 0) {
    util::log::info(kTarget, "Loaded {} existing failsafe recordings", buffer_->entries.size());
  } else {
    util::log::info(kTarget, "Loaded {} existing failsafe recordings ({} corrupted files skipped)",
                    buffer_->entries.size(), corrupted);
  }
}

// Finds the slot whose file has the oldest modification time. For times 10:20, 10:30 and 10:10 in
// slots 0 to 2 it returns 2. Contents are not checked, so a file that load_existing_slots skipped
// as corrupted still takes part. A file whose time cannot be read is ignored.
std::size_t FailsafeManager::choose_next_slot() const {
  util::log::debug(kTarget, "Determining next slot for failsafe rotation");
  std::optional<std::size_t> oldest_slot;
  std::chrono::system_clock::time_point oldest_time;
  for (std::size_t slot = 0; slot < capacity_; ++slot) {
    const auto path = slot_path(slot);
    if (!file_exists(path)) continue;
    ModifiedTime modified = modified_time(path);
    if (!modified.time) {
      if (modified.metadata_failed) {
        util::log::warn(kTarget, "Failed to get metadata for {}: {}", debug_path(path), modified.error);
      } else {
        util::log::warn(kTarget, "Failed to get modified time for {}: {}", debug_path(path), modified.error);
      }
      continue;
    }
    // On equal times the lower slot number stays chosen.
    if (!oldest_slot || *modified.time < oldest_time) {
      oldest_slot = slot;
      oldest_time = *modified.time;
    }
  }
  if (oldest_slot) {
    util::log::debug(kTarget, "Oldest failsafe file is at slot {}, will use this slot next", *oldest_slot);
    return *oldest_slot;
  }
  util::log::debug(kTarget, "No existing failsafe files found, starting from slot 0");
  return 0;
}

// Works in three stages: claim a slot, write the file, then update the entry list. A failed write
// returns before the last stage, so the list gains no entry for it, but the rotation has already
// moved on and the next save uses the following slot.
std::expected<void, CorvaError> FailsafeManager::save_recording(const AudioData& audio) const {
  // The level is tested first because get_count takes the buffer lock, which would be wasted when
  // the message is not logged.
  if (util::log::enabled(util::log::Level::Debug)) {
    util::log::debug(
        kTarget, "Saving recording to failsafe buffer (duration: {}ms, samples: {}, sample_rate: {}, capacity: {}/{})",
        audio.duration_ms, audio.samples.size(), audio.sample_rate, get_count(), capacity_);
  }
  // Taken before the write, so the entry carries the time at which saving began, not when it
  // ended.
  const auto timestamp = clock_->now();
  std::size_t slot;
  {
    std::lock_guard lock(current_slot_->mutex);
    slot = current_slot_->next;
    // Reading and advancing under one lock gives two concurrent saves successive slots. The modulo
    // wraps the last slot to the first: with capacity 3, slot 2 is followed by 0.
    current_slot_->next = (slot + 1) % capacity_;
    util::log::debug(kTarget, "Using failsafe slot {}, next slot will be {}", slot, current_slot_->next);
  }

  const auto path = slot_path(slot);
  util::log::debug(kTarget, "Writing {} samples to failsafe file {} (sample_rate: {})", audio.samples.size(),
                   debug_path(path), audio.sample_rate);
  if (auto written = write_slot_file(path, audio); !written) {
    util::log::error(kTarget, "Failed to save failsafe recording to {}: {}", debug_path(path),
                     written.error().display());
    return written;
  }
  util::log::debug(kTarget, "Successfully wrote failsafe file: {}", debug_path(path));

  std::lock_guard lock(buffer_->mutex);
  // Making room before the push keeps the list at no more than capacity_ entries.
  if (buffer_->entries.size() >= capacity_) {
    util::log::debug(kTarget, "Circular buffer full, reusing slot for oldest entry: {}",
                     debug_path(buffer_->entries.front().path));
    buffer_->entries.pop_front();
  }
  buffer_->entries.push_back(FailsafeEntry{path, audio.duration_ms, timestamp});
  util::log::info(kTarget, "Saved recording to failsafe: {} (buffer: {}/{})", debug_path(path), buffer_->entries.size(),
                  capacity_);
  return {};
}

// Stops at the first error of creating, writing or finalizing, and each message names the stage
// that failed. Nothing here deletes the file after an error.
std::expected<void, CorvaError> FailsafeManager::write_slot_file(const std::filesystem::path& path,
                                                                 const AudioData& audio) const {
  auto writer = WavFileWriter::create(path, audio.sample_rate);
  if (!writer) {
    return std::unexpected(CorvaError::file_system(
        fmt::format("Failed to create failsafe WAV file at {}: {}. Check disk space and permissions.", debug_path(path),
                    writer.error())));
  }
  // Samples go through pcm16_scaled one at a time; the index is kept so that the error can say how
  // far the write came.
  for (std::size_t i = 0; i < audio.samples.size(); ++i) {
    if (auto written = writer->write_sample(pcm16_scaled(audio.samples[i])); !written) {
      return std::unexpected(
          CorvaError::file_system(fmt::format("Failed to write sample {} to failsafe file {}: {}. Disk may be full.", i,
                                              debug_path(path), written.error())));
    }
  }
  // Finalizing can fail even when each sample was accepted, so its result decides whether the save
  // counts as successful.
  if (auto finished = writer->finalize(); !finished) {
    return std::unexpected(
        CorvaError::file_system(fmt::format("Failed to finalize failsafe WAV file at {}: {}. File may be incomplete.",
                                            debug_path(path), finished.error())));
  }
  return {};
}

// Needs nothing but the path, so load_existing_slots can use it to check a file. The sample rate
// comes from the file's header, and samples are converted from 16-bit integers to float.
std::expected<AudioData, CorvaError> FailsafeManager::load_audio_from_file(const std::filesystem::path& path) {
  auto reader = WavReader::open(path);
  if (!reader) {
    util::log::error(kTarget, "Failed to open WAV file at {}: {}. File may be corrupted or missing.", debug_path(path),
                     reader.error());
    return std::unexpected(CorvaError::file_system(
        fmt::format("Failed to open failsafe WAV file at {}: {}. File may be corrupted or incomplete.",
                    debug_path(path), reader.error())));
  }
  const WavSpec& spec = reader->spec();
  util::log::debug(kTarget, "Loading failsafe audio from {} (sample_rate: {}, channels: {}, bits: {})",
                   debug_path(path), spec.sample_rate, spec.channels, spec.bits_per_sample);
  auto pcm = reader->read_i16_samples();
  if (!pcm) {
    return std::unexpected(CorvaError::file_system(
        fmt::format("Failed to read sample from failsafe file {}: {}. File may be truncated or corrupted.",
                    debug_path(path), pcm.error())));
  }
  AudioData audio;
  audio.sample_rate = spec.sample_rate;  // never 0: the reader refuses such a header
  audio.samples.reserve(pcm->size());
  for (std::int16_t sample : *pcm) audio.samples.push_back(pcm16_to_float(sample));
  // Widened to 64 bits before the multiplication, so long recordings do not overflow; the division
  // drops fractions of a millisecond. 24000 samples at 16000 Hz give 1500 ms.
  audio.duration_ms = static_cast<std::uint64_t>(pcm->size()) * 1000 / spec.sample_rate;
  util::log::debug(kTarget, "Loaded {} samples from {} (duration: {}ms)", audio.samples.size(), debug_path(path),
                   audio.duration_ms);
  return audio;
}

// Counts list entries, not files on disk, so files skipped while loading are not included. It
// takes the buffer lock itself; callers here do not hold it.
std::size_t FailsafeManager::get_count() const {
  std::lock_guard lock(buffer_->mutex);
  return buffer_->entries.size();
}

}  // namespace corva::engine
