/*
 * Wraps the shell's reply function in a channel that accepts one outcome and passes the call to
 * the dispatcher.
 */
#include "commands/shell_commands.hpp"

#include <utility>

namespace corva::commands {

CommandContext context_from_shell(platform::WebviewShell& shell, std::string_view window_label) {
  CommandContext ctx;
  ctx.app = &shell;
  ctx.coordinator_state = shell.state().try_get<CoordinatorState>();
  ctx.event_bus_state = shell.state().try_get<core::EventBus>();
  ctx.window_label = std::string(window_label);
  return ctx;
}

platform::CommandHandler shell_command_handler(Dispatcher& dispatcher) {
  return [&dispatcher](platform::CommandCall call, platform::CommandReply reply) {
    Reply channel(call.command, reply);
    // False means the name is unknown. The rejection goes through the same channel, so it counts
    // as the call's one outcome.
    if (!dispatcher.dispatch(call.command, call.args, call.window_label, channel)) {
      channel.send(std::unexpected(unknown_command_text(call.command)));
    }
  };
}

}  // namespace corva::commands
