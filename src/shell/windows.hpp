#pragma once
// The settings and onboarding windows and the second-instance hand-over. The settings window is
// created on demand and then only hidden and shown again; the onboarding window is created at
// set-up when needed and destroyed when closed.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "core/settings.hpp"
#include "platform/webview_shell.hpp"

namespace corva::shell {

inline constexpr std::string_view SETTINGS_LABEL = "settings";
inline constexpr std::string_view ONBOARDING_LABEL = "onboarding";
inline constexpr double WINDOW_WIDTH = 788.0;
inline constexpr double WINDOW_HEIGHT = 568.0;

using SettingsLoader = std::function<std::expected<core::AppSettings, core::CorvaError>()>;

// Brings the application forward for window focus (no Dock icon otherwise).
void activate_macos_app(platform::WebviewShell& app);

// The creation attributes shared by both windows.
platform::WindowConfig window_config(std::string_view label, std::string url, std::string title);

[[nodiscard]] std::expected<void, std::string> focus_settings_window(platform::Window& window, std::string_view label);
[[nodiscard]] std::expected<void, std::string> open_settings_window_with_tab(platform::WebviewShell& app,
                                                                             const std::optional<std::string>& tab);
// Through APP_HANDLE, without a tab.
[[nodiscard]] std::expected<void, std::string> open_settings_window();

[[nodiscard]] std::expected<void, std::string> create_onboarding_window(platform::WebviewShell& app);
[[nodiscard]] std::expected<void, std::string> show_onboarding_if_needed(const SettingsLoader& load_settings);
// ONBOARDING_WINDOW, for tests.
std::shared_ptr<platform::Window> onboarding_window();
void reset_onboarding_window_for_tests();

// A second launch: runs its window work on the main thread (queued when called elsewhere).
void handle_secondary_instance_invocation(const std::shared_ptr<platform::WebviewShell>& app,
                                          const std::vector<std::string>& args, const std::string& cwd);

}  // namespace corva::shell
