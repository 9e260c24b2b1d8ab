/*
 * Runs commands through a simulated shell rather than straight through the dispatcher. The shell
 * passes each call to the installed handler, and the dispatcher builds the command's context from
 * the shell's managed state and the calling window's label.
 */
#include <gtest/gtest.h>

#include "commands/shell_commands.hpp"
#include "platform/sim/sim_webview_shell.hpp"

namespace corva::commands {
namespace {

using json = platform::PageJson;

TEST(ShellCommandHandler, ServesTheTableThroughTheShellWithStatesFromItsManagedState) {
  platform::sim::SimWebviewShell shell;
  util::AsyncRuntime worker(1);
  util::AsyncRuntime async(1);
  Dispatcher dispatcher(
      application_command_table(), [&shell](std::string_view label) { return context_from_shell(shell, label); },
      worker, async);
  shell.set_command_handler(shell_command_handler(dispatcher));

  const auto call = [&](const char* command, json args) {
    return shell.call_command(platform::CommandCall{"settings", command, std::move(args)});
  };
  // The name is matched exactly; the trailing space stays part of it, which is why the message has
  // two spaces before "not found".
  EXPECT_EQ(call("get_settings ", json::object()), Outcome(std::unexpected("Command get_settings  not found")));
  EXPECT_EQ(call("get_settings", json::object()),
            Outcome(std::unexpected("state not managed for field `coordinatorState` on command `get_settings`. "
                                    "You must call `.manage()` before using this command")));
  // A default CoordinatorState satisfies the managed-state check but holds no coordinator, so the
  // same command now fails one step later.
  shell.state().manage(std::make_shared<CoordinatorState>());
  EXPECT_EQ(call("get_settings", json::object()), Outcome(std::unexpected("Coordinator is not available")));

  const auto ctx = context_from_shell(shell, "tooltip");
  EXPECT_EQ(ctx.app, &shell);
  EXPECT_EQ(ctx.window_label, "tooltip");
  EXPECT_NE(ctx.coordinator_state, nullptr);
  EXPECT_EQ(ctx.event_bus_state, nullptr);
}

}  // namespace
}  // namespace corva::commands
