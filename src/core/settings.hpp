#pragma once
// AppSettings: the one record of user settings, a plain value copied by value.
// Its JSON form is in settings_json.hpp; load, validate and save are defined in
// settings_file.cpp and settings_validation.cpp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/settings_enums.hpp"

namespace corva::core {

using corva::core::CorvaError;

struct AppSettings {
  // Member initialisers are the defaults outside portable mode; `defaults()` gives the
  // defaults of the running process (portable mode turns three of them off).
  std::string hotkey = "option+space";
  RecordingMode recording_mode = RecordingMode::PushToTalk;
  std::optional<std::string> selected_microphone;
  std::optional<std::string> model_path;
  WhisperModel selected_model = WhisperModel::Small;
  bool auto_paste = true;
  PasteMethod paste_method = PasteMethod::Smart;
  ClipboardHandling clipboard_handling = ClipboardHandling::DontModify;
  ModelUnloadTimeout model_unload_timeout = ModelUnloadTimeout::FiveMinutes;
  std::string selected_language = "auto";
  bool audio_feedback = true;
  float audio_feedback_volume = 0.7f;
  std::optional<std::string> selected_output_device;
  bool onboarding_completed = false;
  bool autostart = true;
  bool start_hidden = true;
  bool show_overlay = true;
  bool check_updates = true;
  OverlayPosition overlay_position = OverlayPosition::center();
  std::uint32_t history_retention_days = 30;
  LogLevel logging_level = LogLevel::Info;
  HardwareAccelerationMode hardware_acceleration_mode = HardwareAccelerationMode::Auto;
  bool whisper_no_timestamps = false;
  bool whisper_metal_flash_attn = false;
  bool mute_while_recording = true;
  float silence_gate_level = 28.0f;
  bool always_on_microphone = false;
  std::optional<std::string> clamshell_microphone;
  bool context_awareness_enabled = false;
  std::vector<std::string> custom_words;
  bool text_post_processing_enabled = true;
  TextPostProcessingMethod text_post_processing_method = TextPostProcessingMethod::Auto;
  bool lite_mode = false;

  bool operator==(const AppSettings&) const = default;

  // The default record; portable mode is asked anew on each call.
  static AppSettings defaults();
  static AppSettings defaults(bool portable_mode);

  // A deep copy (the record owns all its parts, so this is a plain copy).
  AppSettings clone() const { return *this; }

  // Reads "settings.json" of the application data folder, with fall-backs and the
  // environment overrides. Fails only when there is no application data folder.
  [[nodiscard]] static std::expected<AppSettings, CorvaError> load();
  // The same record, but the file is never written, whatever it holds.
  [[nodiscard]] static std::expected<AppSettings, CorvaError> load_read_only();
  // Read only too, for callers that change the record: a file that exists but cannot be read
  // or parsed is a settings error instead of the defaults.
  [[nodiscard]] static std::expected<AppSettings, CorvaError> load_existing();

  // The first failing validation rule as a settings error.
  [[nodiscard]] std::expected<void, CorvaError> validate() const;

  // Validates, then replaces "settings.json" of the application data folder. The environment's
  // overrides are not written: a field holding one keeps the file's value there.
  [[nodiscard]] std::expected<void, CorvaError> save() const;

  // "history.db" in the application data folder, or the relative "history.db".
  static std::filesystem::path get_database_path();
};

namespace defaults {

std::string hotkey();
std::string language();
// One answer for the three portable-dependent switches: true unless portable mode is on.
bool autostart();
inline bool start_hidden() { return autostart(); }
inline bool check_updates() { return autostart(); }

}  // namespace defaults

}  // namespace corva::core
