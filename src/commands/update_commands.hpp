#pragma once
// The update check: the periodic checker (45 s after start, then every 6 h while `check_updates`
// is on; never in portable mode) and the commands around the kept offer.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/update_state.hpp"
#include "platform/updater.hpp"
#include "platform/webview_shell.hpp"
#include "shell/managed_state.hpp"

namespace corva::commands::update_commands {

inline constexpr std::chrono::seconds FIRST_CHECK_DELAY{45};
inline constexpr std::chrono::seconds CHECK_PERIOD{21'600};
inline constexpr std::string_view UPDATE_TITLE = "Update available";

struct UpdateCheckEnvironment {
  std::function<std::expected<std::shared_ptr<platform::Updater>, std::string>()> build_updater;
  std::function<bool()> portable_mode;
  std::function<void(platform::WebviewShell& app)> refresh_tray;
  std::function<std::expected<void, std::string>(std::string_view title, std::string_view message)> native_notification;
  // Runs `job` once after `delay` on the async runtime, holding no thread while it waits.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> job)> schedule_after;

  // The configured feed updater, this process's portable decision, the tray refresh, the
  // native notification centre; no scheduler (set with the runtime).
  static UpdateCheckEnvironment system();
};

void configure_update_checks(UpdateCheckEnvironment env);
std::shared_ptr<const UpdateCheckEnvironment> update_check_environment();

// "Version X is available. Open Settings > General to install it."
std::string update_message(std::string_view version);

[[nodiscard]] std::expected<std::optional<UpdateAvailableEventPayload>, std::string> check_for_update_and_emit(
    platform::WebviewShell& app, const UpdateCheckEnvironment& env);
bool should_run_auto_update_checks(const UpdateCheckEnvironment& env, const shell::SharedCoordinator& coordinator);
// Once, from the set-up. Holds the shell weakly: the checks end with it.
void start_auto_update_checker(const std::shared_ptr<platform::WebviewShell>& app, shell::SharedCoordinator coordinator,
                               std::shared_ptr<const UpdateCheckEnvironment> env);

// The commands.
[[nodiscard]] std::expected<std::optional<UpdateAvailableEventPayload>, std::string> check_for_updates_now(
    platform::WebviewShell& app, const UpdateCheckEnvironment& env);
[[nodiscard]] std::expected<void, std::string> clear_available_update(platform::WebviewShell& app,
                                                                      const UpdateCheckEnvironment& env);
inline constexpr std::string_view DEBUG_SET_AVAILABLE_UPDATE_ERROR =
    "debug_set_available_update is only available in debug builds";

}  // namespace corva::commands::update_commands
