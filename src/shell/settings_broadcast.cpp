#include "shell/settings_broadcast.hpp"

#include "core/settings_json.hpp"
#include "util/log.hpp"

namespace corva::shell {

void broadcast_settings(platform::WebviewShell& app, const core::AppSettings& settings, std::string_view log_target) {
  if (auto sent = app.emit("settings-changed", core::to_json(settings)); !sent)
    util::log::warn(log_target, "Failed to emit settings-changed event: {}", sent.error());
}

}  // namespace corva::shell
