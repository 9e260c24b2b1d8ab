/*
 * Takes the coordinator lock for a command, and builds from the same command context the
 * environment that the tray refresh works with.
 */
#include "commands/coordinator_access.hpp"

#include "commands/command_services.hpp"
#include "commands/update_state.hpp"

namespace corva::commands {

std::expected<CoordinatorGuard, std::string> lock_coordinator(const CommandContext& ctx) {
  auto guard = shell::lock_coordinator_with_retry(ctx.coordinator_state);
  if (!guard) return std::unexpected(std::move(guard.error()));
  // The lock can be held while there is no coordinator behind it. That counts as a failure, so
  // callers need not test a returned guard for empty.
  if (!**guard) return std::unexpected(std::string("Coordinator is not available"));
  return std::move(*guard);
}

shell::TrayEnvironment tray_environment(const CommandContext& ctx) {
  shell::TrayEnvironment env;
  env.health_check = services_for(ctx).health_check;
  env.read_available_update_state = update_commands::read_available_update_version;
  return env;
}

void refresh_tray_state(const CommandContext& ctx) {
  if (ctx.app == nullptr) return;
  shell::refresh_macos_tray_state(*ctx.app, tray_environment(ctx));
}

}  // namespace corva::commands
