#pragma once
// The status-bar icon "main", its menu (Settings, History, Copy Last Transcription, Quit), the
// tray state refreshed every 2 s, and the managed missing-permission list behind
// "permissions-changed".

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.hpp"
#include "platform/tray_host.hpp"
#include "platform/webview_shell.hpp"
#include "shell/periodic_task.hpp"
#include "shell/tray_state.hpp"

namespace corva::shell {

inline constexpr std::string_view TRAY_ID = "main";
inline constexpr std::chrono::seconds TRAY_REFRESH_PERIOD{2};

struct TrayEnvironment {
  std::function<std::vector<std::string>()> health_check;
  std::function<std::expected<std::optional<std::string>, std::string>()> read_available_update_state;
  std::function<std::expected<platform::PageJson, std::string>(std::uint64_t limit, std::uint64_t offset)> get_history;
  std::shared_ptr<platform::Pasteboard> pasteboard;
  // Runs work off the main thread (the menu's history read and pasteboard write).
  std::function<void(std::function<void()>)> run_in_background;
  // The refresh task's sleeps.
  std::shared_ptr<util::Sleeper> refresh_sleeper;
  // Watches whether the desktop shows tray icons, and says so in a notification when it does not
  // (either unset: not watched).
  std::function<std::unique_ptr<platform::TrayHostWatch>(platform::TrayHostListener)> watch_tray_host;
  std::function<std::expected<void, std::string>(std::string_view title, std::string_view message)> notify;
};

// The running watch of the desktop's tray host, ended with the run.
struct TrayHostWatchState {
  std::unique_ptr<platform::TrayHostWatch> watch;
};

// The state last shown, so that a refresh that finds no change leaves the tray alone.
struct TrayShownState {
  std::mutex mutex;
  std::optional<AppTrayState> shown;
};

// The running refresh task, kept in the managed state so that the end of the run stops it.
struct TrayRefreshState {
  std::unique_ptr<PeriodicTask> task;
};

[[nodiscard]] std::expected<std::shared_ptr<platform::Tray>, std::string> create_tray_icon(
    const std::shared_ptr<platform::WebviewShell>& app, const TrayEnvironment& env);
[[nodiscard]] std::expected<void, std::string> setup_tray(const std::shared_ptr<platform::WebviewShell>& app,
                                                          const TrayEnvironment& env);
void handle_tray_menu_event(const std::shared_ptr<platform::WebviewShell>& app, const TrayEnvironment& env,
                            std::string_view item_id);
void refresh_macos_tray_state(platform::WebviewShell& app, const TrayEnvironment& env);
std::vector<std::string> sync_macos_permissions_state(platform::WebviewShell& app, const TrayEnvironment& env);
[[nodiscard]] std::expected<void, std::string> apply_macos_tray_state(platform::WebviewShell& app,
                                                                      const AppTrayState& state);
// The menu's "Copy Last Transcription": the failure text, logged by the caller.
[[nodiscard]] std::expected<std::size_t, std::string> copy_last_transcription(const TrayEnvironment& env);

}  // namespace corva::shell
