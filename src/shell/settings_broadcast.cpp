/*
 * Sends the settings as JSON to the pages; a failed send is either returned to the caller or
 * logged as a warning.
 */
#include "shell/settings_broadcast.hpp"

#include "core/settings_json.hpp"
#include "util/log.hpp"

namespace corva::shell {

std::expected<void, std::string> send_settings_changed(platform::WebviewShell& app, const core::AppSettings& settings) {
  if (auto sent = app.emit("settings-changed", core::to_json(settings)); !sent)
    return std::unexpected("Failed to emit settings-changed event: " + sent.error());
  return {};
}

void broadcast_settings(platform::WebviewShell& app, const core::AppSettings& settings, std::string_view log_target) {
  // Passed as an argument, so braces in the error text stay literal.
  if (auto sent = send_settings_changed(app, settings); !sent) util::log::warn(log_target, "{}", sent.error());
}

}  // namespace corva::shell
