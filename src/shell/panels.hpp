#pragma once
// The overlay pill ("overlay") and the cursor tooltip ("tooltip"): their native panel settings,
// ordering in and out on the main thread, and the page events that tell them what to draw.
// The four call_* operations hold the APP_HANDLE lock for their whole work and never wait for
// the main thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/webview_shell.hpp"

namespace corva::shell {

inline constexpr std::string_view SHELL_LOG_TARGET = "corva_vexa_lib";
inline constexpr std::string_view OVERLAY_LABEL = "overlay";
inline constexpr std::string_view TOOLTIP_LABEL = "tooltip";

namespace overlay {

inline constexpr std::string_view LOG_TARGET = "corva_vexa_lib::overlay";
inline constexpr int FLOATING_WINDOW_LEVEL = 3;
// Every workspace (0x1) + stationary (0x10) + over full-screen windows (0x100).
inline constexpr std::uint64_t PANEL_COLLECTION_BEHAVIOR = 0x111;

using Status = platform::Status;

[[nodiscard]] Status configure_overlay_as_nspanel(platform::WebviewShell& app,
                                                  const std::shared_ptr<platform::Window>& window);
[[nodiscard]] Status configure_tooltip_as_nspanel(platform::WebviewShell& app,
                                                  const std::shared_ptr<platform::Window>& window);
[[nodiscard]] Status show_overlay_macos(platform::WebviewShell& app, const std::shared_ptr<platform::Window>& window);
[[nodiscard]] Status hide_overlay_macos(platform::WebviewShell& app, const std::shared_ptr<platform::Window>& window);

}  // namespace overlay

[[nodiscard]] std::expected<void, std::string> call_show_overlay(std::string_view state);
[[nodiscard]] std::expected<void, std::string> call_hide_overlay();
// Places the tooltip at (x + 5, y + 5) and shows `state`.
void call_show_tooltip(std::int32_t x, std::int32_t y, std::string_view state);
void call_hide_tooltip();

}  // namespace corva::shell
