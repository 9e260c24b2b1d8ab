/*
 * Passes the record to the shell's broadcast; a context without an app has no pages to tell and
 * counts as success.
 */
#include "commands/settings_event.hpp"

#include "shell/settings_broadcast.hpp"

namespace corva::commands {

std::expected<void, std::string> emit_settings_changed(const CommandContext& ctx, const core::AppSettings& record) {
  if (ctx.app == nullptr) return {};
  return shell::send_settings_changed(*ctx.app, record);
}

}  // namespace corva::commands
