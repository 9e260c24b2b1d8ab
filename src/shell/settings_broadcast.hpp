#pragma once
// "settings-changed" with the whole record: sent after every save of a setting (the settings and
// vocabulary commands, the hotkey and recording mode), so that every page follows the change.

#include <expected>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "platform/webview_shell.hpp"

namespace corva::shell {

// Sends the event; the error text says that it could not be sent.
[[nodiscard]] std::expected<void, std::string> send_settings_changed(platform::WebviewShell& app,
                                                                     const core::AppSettings& settings);

// The same for a save that has succeeded whatever the pages hear: a failure is logged under `log_target`.
void broadcast_settings(platform::WebviewShell& app, const core::AppSettings& settings, std::string_view log_target);

}  // namespace corva::shell
