/*
 * Mutes a sound output, restores it later, and repairs a mute left behind by a crash. Two records
 * are kept apart: is_muted_ with was_muted_before_ drives restore within one run, while
 * applied_mute_ and the marker file say that an audible output was silenced here. ensure_unmuted
 * relies on the second record alone, so it also works in a new process that never called mute.
 */
#include "core/audio_mute.hpp"

#include <fstream>
#include <system_error>

#include "platform/output_mute.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace corva::core {
namespace audio_mute {

std::expected<void, core::CorvaError> set_system_muted(platform::OutputMute& output, bool muted) {
  auto result = output.set_muted(muted);
  if (!result) return std::unexpected(core::CorvaError::platform(result.error()));
  return {};
}

std::shared_ptr<platform::OutputMute> system_output_mute() { return platform::system_output_mute(); }

}  // namespace audio_mute

namespace {
using audio_mute::LOG_TARGET;

using util::lossy_text;
}  // namespace

AudioMuteManager::AudioMuteManager(std::shared_ptr<platform::OutputMute> output,
                                   std::optional<std::filesystem::path> data_dir)
    : output_(std::move(output)), data_dir_(std::move(data_dir)) {
  util::log::debug(LOG_TARGET, "AudioMuteManager created (macOS)");
}

std::optional<std::filesystem::path> AudioMuteManager::marker_path() const {
  if (!data_dir_) return std::nullopt;
  return *data_dir_ / audio_mute::MUTE_MARKER_FILE_NAME;
}

bool AudioMuteManager::mute_applied_by_app() const {
  if (applied_mute_) return true;
  const auto marker = marker_path();
  // The error_code overload does not throw; a marker that cannot be checked counts as absent.
  std::error_code ignored;
  return marker && std::filesystem::exists(*marker, ignored);
}

void AudioMuteManager::record_applied_mute() {
  applied_mute_ = true;
  const auto marker = marker_path();
  if (!marker) return;
  std::ofstream file(*marker, std::ios::binary | std::ios::trunc);
  file << "muted\n";
  file.close();
  // Tested after close, because buffered data may not reach the file until then and a failed flush
  // shows up only here.
  if (!file)
    util::log::warn(LOG_TARGET, "Failed to write the audio mute marker '{}'; a crash while muted will not be repaired",
                    lossy_text(*marker));
}

void AudioMuteManager::clear_applied_mute() {
  applied_mute_ = false;
  const auto marker = marker_path();
  if (!marker) return;
  std::error_code error;
  std::filesystem::remove(*marker, error);
  if (error)
    util::log::warn(LOG_TARGET, "Failed to remove the audio mute marker '{}': {}", lossy_text(*marker),
                    error.message());
}

std::expected<void, core::CorvaError> AudioMuteManager::mute() {
  if (is_muted_) return {};
  auto previous = output_->mute_reporting_previous();
  if (!previous) return std::unexpected(core::CorvaError::platform(previous.error()));
  was_muted_before_ = *previous;
  is_muted_ = true;
  // An output that was already muted leaves no flag and no marker, so ensure_unmuted will not undo
  // the user's own mute.
  if (!*previous) record_applied_mute();
  return {};
}

std::expected<void, core::CorvaError> AudioMuteManager::restore() {
  if (!is_muted_) return {};
  // If the output was muted before, this block is skipped and it stays muted; just the record
  // below is reset.
  if (was_muted_before_ == false) {
    auto unmuted = audio_mute::set_system_muted(*output_, false);
    // Returning before the reset keeps is_muted_ set, so restore can be tried again.
    if (!unmuted) return unmuted;
    clear_applied_mute();
  }
  is_muted_ = false;
  was_muted_before_.reset();
  return {};
}

void AudioMuteManager::ensure_unmuted() {
  if (!mute_applied_by_app()) return;
  auto muted = output_->is_muted();
  if (!muted) {
    (void)core::CorvaError::platform(muted.error());
    return;
  }
  // The output is audible again by other means. Dropping the stale record keeps a later mute by
  // the user from being taken for this program's.
  if (!*muted) {
    clear_applied_mute();
    return;
  }
  auto unmuted = audio_mute::set_system_muted(*output_, false);
  if (!unmuted) {
    util::log::error(LOG_TARGET, "Crash recovery: Failed to restore muted system audio on macOS: {}",
                     unmuted.error().display());
    // The flag and marker stay, so the next call or the next start tries again.
    return;
  }
  clear_applied_mute();
  util::log::debug(LOG_TARGET, "Crash recovery: System audio was muted, restored to unmuted (macOS)");
}

}  // namespace corva::core
