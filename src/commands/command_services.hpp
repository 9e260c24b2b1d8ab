#pragma once
// What the page commands use of the machine: permissions, settings panes, the login entry, the
// audio devices, the model search and the application's identity. The commands look it up in
// the shell's managed state and fall back to this system's forms, so tests can put sim forms in
// its place by managing their own.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_context.hpp"
#include "core/errors.hpp"
#include "engine/model_resolution.hpp"
#include "platform/audio_backend.hpp"

namespace corva::commands {

using ServiceResult = std::expected<void, core::CorvaError>;

struct CommandServices {
  std::function<std::vector<std::string>()> health_check;
  std::function<ServiceResult()> request_microphone_permission;
  std::function<ServiceResult()> request_accessibility_permission;
  std::function<ServiceResult()> open_microphone_preferences;
  std::function<ServiceResult()> open_accessibility_preferences;
  std::function<ServiceResult()> open_applications_folder;
  std::function<ServiceResult()> open_settings_file;
  std::function<ServiceResult(bool enabled)> set_autostart;
  std::function<std::expected<bool, core::CorvaError>()> is_autostart_enabled;
  std::function<bool()> portable_mode;
  // The audio host whose input devices are listed (PortAudio here).
  std::function<std::shared_ptr<platform::audio::AudioHost>()> audio_host;
  // Where model files are looked for besides the settings' own path.
  const engine::ModelSearch* model_search = nullptr;
  // Why a found model file cannot be loaded, nothing when it can (unset: not checked).
  std::function<std::optional<std::string>(const std::filesystem::path&)> model_file_problem;
  std::string app_version;

  static CommandServices system();
};

// The services managed in the calling shell's state, else this system's.
const CommandServices& services_for(const CommandContext& ctx);

}  // namespace corva::commands
