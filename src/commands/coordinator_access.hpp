#pragma once
// The commands' way to the coordinator and to the tray refresh.

#include <expected>
#include <string>

#include "commands/command_context.hpp"
#include "shell/event_loop.hpp"
#include "shell/tray.hpp"

namespace corva::commands {

using CoordinatorGuard = shell::CoordinatorLock::Guard;

// The coordinator held through the retrying lock; its failure text is the command's reply.
[[nodiscard]] std::expected<CoordinatorGuard, std::string> lock_coordinator(const CommandContext& ctx);

// What the tray refresh needs: the health check of the command services and the stored update
// offer.
shell::TrayEnvironment tray_environment(const CommandContext& ctx);

// Refreshes the tray title and tooltip (and sends "permissions-changed" when the missing list
// changed). Does nothing without an application handle.
void refresh_tray_state(const CommandContext& ctx);

}  // namespace corva::commands
