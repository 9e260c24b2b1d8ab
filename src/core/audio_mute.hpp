#pragma once
// Muting the system's sound output while a dictation is recorded, and putting it back.
//
// `AudioMuteManager` remembers whether it muted the output and the mute state before, so that an
// output the user had muted already stays muted after the recording. It also keeps a record of a
// mute that this program applied itself (in memory, and as a marker file in the data folder so that
// a crash during a recording is repaired at the next start): `ensure_unmuted` undoes only that
// mute, never one the user set.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/errors.hpp"
#include "platform/output_mute.hpp"
#include "util/process.hpp"

namespace corva::core {

namespace audio_mute {

inline constexpr std::string_view LOG_TARGET = "corva::platform::macos::audio_mute";
// Marker file in the data folder: present while the output is muted by this program.
inline constexpr std::string_view MUTE_MARKER_FILE_NAME = "system_audio_muted_by_corvane.marker";

// Sets the output mute state; every caller passes false (muting goes through the manager).
[[nodiscard]] std::expected<void, core::CorvaError> set_system_muted(platform::OutputMute& output, bool muted);

// The sound output of this system (the default sink through `pactl`).
std::shared_ptr<platform::OutputMute> system_output_mute();

}  // namespace audio_mute

class AudioMuteManager {
 public:
  // `output`: the sound output to control. `data_dir`: the application data folder that holds the
  // marker of a mute applied by this program; nothing keeps that record in memory only.
  AudioMuteManager(std::shared_ptr<platform::OutputMute> output, std::optional<std::filesystem::path> data_dir);

  // Mutes the output and records its previous state; a no-op while already muted by this manager.
  [[nodiscard]] std::expected<void, core::CorvaError> mute();

  // The restore procedure: when this manager muted the output and it was not muted before,
  // unmutes it. On success (or with nothing to do) the record becomes idle; on failure the error
  // is returned and the record stays unchanged (the caller logs it and runs `ensure_unmuted`).
  [[nodiscard]] std::expected<void, core::CorvaError> restore();

  // Safeguard: when this program muted the output (now, or in a run that ended while muted) and
  // the output is still muted, unmutes it. Never fails; failures are logged.
  void ensure_unmuted();

  // This manager muted the output and has not restored it yet.
  bool is_muted() const { return is_muted_; }
  // The output's mute state read in the script that muted it; nothing while idle.
  [[nodiscard]] std::optional<bool> was_muted_before() const { return was_muted_before_; }
  // The record of a mute this program applied that has not been seen undone yet.
  bool mute_applied_by_app() const;

  platform::OutputMute& output() const { return *output_; }

 private:
  void record_applied_mute();
  void clear_applied_mute();
  [[nodiscard]] std::optional<std::filesystem::path> marker_path() const;

  std::shared_ptr<platform::OutputMute> output_;
  std::optional<std::filesystem::path> data_dir_;
  bool is_muted_ = false;
  std::optional<bool> was_muted_before_;
  bool applied_mute_ = false;
};

}  // namespace corva::core
