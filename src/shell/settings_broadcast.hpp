#pragma once
// "settings-changed" with the whole record, for the shell's commands that save a setting (hotkey,
// recording mode), so that every page follows the change as it follows the settings commands.

#include "core/settings.hpp"
#include "platform/webview_shell.hpp"

namespace corva::shell {

// A failure to send is logged under `log_target`; the save itself has succeeded.
void broadcast_settings(platform::WebviewShell& app, const core::AppSettings& settings, std::string_view log_target);

}  // namespace corva::shell
