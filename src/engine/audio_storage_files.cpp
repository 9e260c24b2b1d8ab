/*
 * Builds folder and file names from a UTC time and manages a recording's audio file and sidecar as
 * one unit. Creation takes both names under a common stem or neither, moving on to a numbered stem
 * when one is taken. Each file is then written and closed in a single call, and the destructor
 * deletes both unless both writes succeeded.
 */
#include "engine/audio_storage_files.hpp"

#include <cerrno>
#include <chrono>
#include <utility>

#include <unistd.h>

#include <fmt/format.h>

#include "util/error_values.hpp"

namespace corva::engine {
namespace {

// Far more recordings than one second can produce; only a folder filled on purpose ends it.
constexpr int kMaxNameCounter = 10000;

struct UtcFields {
  int year;
  unsigned month, day;
  long hours, minutes, seconds;
};

UtcFields utc_fields(util::TimePoint utc) {
  using namespace std::chrono;
  // floor rounds towards the past, so times before 1970 work too: one second before the epoch
  // gives 1969-12-31 23:59:59, where truncation would give the wrong day and a negative time.
  const auto day = floor<days>(utc);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(utc - day)};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          time.hours().count(),
          time.minutes().count(),
          static_cast<long>(time.seconds().count())};
}

// An invalid descriptor means there is no file of ours behind the path, so nothing is deleted.
void discard(util::UniqueFd& fd, const std::filesystem::path& path) {
  if (!fd.valid()) return;
  (void)fd.close();
  ::unlink(path.c_str());
}

}  // namespace

std::filesystem::path recording_date_folder(const std::filesystem::path& root, util::TimePoint utc) {
  const UtcFields f = utc_fields(utc);
  // The zero padding makes names sort by date: 5 March 2024 gives 2024/03/05 under the root.
  return root / fmt::format("{:04}", f.year) / fmt::format("{:02}", f.month) / fmt::format("{:02}", f.day);
}

std::string recording_base_name(util::TimePoint utc) {
  const UtcFields f = utc_fields(utc);
  // Names are exact to the second, as in 2024-03-05_07-08-09, so two saves within one second get
  // the same base name and rely on the counter in create.
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", f.year, f.month, f.day, f.hours, f.minutes, f.seconds);
}

std::expected<RecordingFilePair, RecordingFilePair::CreateError> RecordingFilePair::create(
    const std::filesystem::path& folder, std::string_view base_name, std::string_view audio_extension) {
  for (int counter = 0; counter <= kMaxNameCounter; ++counter) {
    // The first try uses the bare name, later ones add -1, -2 and so on up to kMaxNameCounter.
    const std::string stem = counter == 0 ? std::string(base_name) : fmt::format("{}-{}", base_name, counter);
    auto audio_path = folder / (stem + std::string(audio_extension));
    auto audio = open_file(audio_path, OpenMode::CreateNew);
    if (!audio) {
      // Only a taken name is worth another try. Other errors, such as a missing permission, would
      // most likely meet every name, so they end the loop.
      if (audio.error() == EEXIST) continue;
      return std::unexpected(CreateError{false, os_error_text(audio.error())});
    }
    auto sidecar_path = folder / (stem + ".json");
    auto sidecar = open_file(sidecar_path, OpenMode::CreateNew);
    if (!sidecar) {
      // The audio name can be free while the sidecar name is taken: a .wav recording of the same
      // second owns the .json that a new .opus would need. The audio file just created is removed,
      // and the next stem is tried for both.
      discard(*audio, audio_path);
      if (sidecar.error() == EEXIST) continue;
      return std::unexpected(CreateError{true, os_error_text(sidecar.error())});
    }
    return RecordingFilePair(std::move(audio_path), std::move(*audio), std::move(sidecar_path), std::move(*sidecar));
  }
  return std::unexpected(CreateError{
      false, util::IoError::custom(util::IoErrorKind::AlreadyExists,
                                   fmt::format("no free file name for {} in {}", base_name, folder.string()))
                 .display()});
}

// exchange guarantees empty paths in the source, which a plain move does not promise. The
// destructor takes an empty path as nothing to delete.
RecordingFilePair::RecordingFilePair(RecordingFilePair&& other) noexcept
    : audio_path_(std::exchange(other.audio_path_, {})),
      sidecar_path_(std::exchange(other.sidecar_path_, {})),
      audio_(std::move(other.audio_)),
      sidecar_(std::move(other.sidecar_)),
      audio_written_(other.audio_written_),
      sidecar_written_(other.sidecar_written_) {}

// One written file is not enough: audio without its sidecar, or the reverse, is removed as well.
RecordingFilePair::~RecordingFilePair() {
  if (audio_written_ && sidecar_written_) return;
  // Both names were created by this pair (exclusively), so removing them touches nothing else.
  (void)audio_.close();
  (void)sidecar_.close();
  if (!audio_path_.empty()) ::unlink(audio_path_.c_str());
  if (!sidecar_path_.empty()) ::unlink(sidecar_path_.c_str());
}

namespace {

// Writes everything and closes the file; `written` tells whether all of it reached the file.
std::expected<void, std::string> write_and_close(util::UniqueFd& fd, std::span<const std::uint8_t> bytes,
                                                 bool& written) {
  // Taking the descriptor into a local closes it on every way out, including a failed write. Each
  // file can therefore be written only once.
  util::UniqueFd file = std::move(fd);
  if (auto all = util::write_all(file.get(), bytes); !all) return std::unexpected(os_error_text(all.error()));
  // Some file systems report a failed write only at close, so written is set after the close has
  // succeeded.
  if (auto closed = file.close(); !closed) return std::unexpected(closed.error().display());
  written = true;
  return {};
}

}  // namespace

std::expected<void, std::string> RecordingFilePair::write_audio(std::span<const std::uint8_t> bytes) {
  return write_and_close(audio_, bytes, audio_written_);
}

std::expected<void, std::string> RecordingFilePair::write_sidecar(std::string_view text) {
  // Views the text as bytes without copying it; the length comes from the view, so no terminator
  // is written.
  return write_and_close(sidecar_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                         sidecar_written_);
}

}  // namespace corva::engine
