#pragma once
// Names and exclusive creation of archive files. An audio file and its sidecar share one
// name; when either name is taken, a counter ("-1", "-2", ...) goes before the extensions,
// so a later recording never replaces an earlier one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "engine/recording_file.hpp"
#include "util/rfc3339.hpp"

namespace corva::engine {

// root/YYYY/MM/DD of the UTC date.
std::filesystem::path recording_date_folder(const std::filesystem::path& root, util::TimePoint utc);
// "YYYY-MM-DD_HH-MM-SS" of the UTC time.
std::string recording_base_name(util::TimePoint utc);

// An audio file and its sidecar, both created new and held open until written. Unless both
// were written in full, the pair removes both files again when it goes away: a failed save
// (full disk, encoder error) leaves no partial or lone file behind.
class RecordingFilePair {
 public:
  struct CreateError {
    bool sidecar;      // false: the audio file could not be created
    std::string text;  // the system's error text
  };

  // `audio_extension` with its dot, e.g. ".opus".
  [[nodiscard]] static std::expected<RecordingFilePair, CreateError> create(const std::filesystem::path& folder,
                                                                            std::string_view base_name,
                                                                            std::string_view audio_extension);

  RecordingFilePair(RecordingFilePair&& other) noexcept;  // the moved-from pair removes nothing
  RecordingFilePair& operator=(RecordingFilePair&&) noexcept = delete;
  RecordingFilePair(const RecordingFilePair&) = delete;
  ~RecordingFilePair();

  const std::filesystem::path& audio_path() const { return audio_path_; }
  const std::filesystem::path& sidecar_path() const { return sidecar_path_; }

  // Each writes its whole content in one go and closes the file; the error is the system's text.
  [[nodiscard]] std::expected<void, std::string> write_audio(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::expected<void, std::string> write_sidecar(std::string_view text);

 private:
  RecordingFilePair(std::filesystem::path audio_path, util::UniqueFd audio, std::filesystem::path sidecar_path,
                    util::UniqueFd sidecar)
      : audio_path_(std::move(audio_path)),
        sidecar_path_(std::move(sidecar_path)),
        audio_(std::move(audio)),
        sidecar_(std::move(sidecar)) {}

  std::filesystem::path audio_path_;
  std::filesystem::path sidecar_path_;
  util::UniqueFd audio_;  // valid until the write is attempted
  util::UniqueFd sidecar_;
  bool audio_written_ = false;
  bool sidecar_written_ = false;
};

}  // namespace corva::engine
