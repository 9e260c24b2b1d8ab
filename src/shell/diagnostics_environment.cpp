/*
 * Gathers what the diagnostics commands need from the running process into one value. The data
 * folder and the settings are looked up anew on each call, while the process id, the home folders
 * and the opener's name are fixed when the value is built.
 */
#include <unistd.h>

#include "core/data_folder.hpp"
#include "platform/desktop_traits.hpp"
#include "shell/diagnostics.hpp"

namespace corva::shell::diagnostics {

std::atomic<std::uint64_t>& diagnostics_bundle_counter() {
  // One counter for the whole process, so environments built separately still share one sequence.
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

DiagnosticsEnvironment process_diagnostics_environment(PathSource log_dir, PathSource current_log_file,
                                                       std::string app_version) {
  DiagnosticsEnvironment env;
  env.app_data_dir = []() -> PathResult {
    auto folder = core::get_app_data_dir();
    if (!folder) return std::unexpected(folder.error().display());
    return *folder;
  };
  env.log_dir = std::move(log_dir);
  env.current_log_file = std::move(current_log_file);
  env.load_settings = []() -> std::optional<core::AppSettings> {
    auto loaded = core::AppSettings::load_read_only();
    // The load error is dropped; the caller learns only that there are no settings.
    if (!loaded) return std::nullopt;
    return std::move(*loaded);
  };
  env.clock = &util::system_clock();
  env.runner = &util::system_process_runner();
  env.process_id = static_cast<std::int64_t>(::getpid());
  env.export_counter = &diagnostics_bundle_counter();
  env.home_folders = redaction::running_user_home_folders();
  env.app_version = std::move(app_version);
  env.open_program = std::string(platform::system_desktop_traits().open_program);
  return env;
}

PathResult diagnostics_folder(const DiagnosticsEnvironment& env) {
  // Only joins the path: the folder is neither created nor checked here.
  auto data = env.app_data_dir();
  if (!data) return data;
  return *data / DIAGNOSTICS_FOLDER_NAME;
}

}  // namespace corva::shell::diagnostics
