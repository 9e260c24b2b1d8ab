#pragma once
// Wires the model download and the update commands into the command table, the periodic update
// checks onto the async runtime, and the update check into the shell's hooks. Download tasks
// run on threads of their own (see content_commands::DownloadEnvironment).

#include "commands/command_table.hpp"
#include "shell/hooks.hpp"
#include "util/async_runtime.hpp"

namespace corva::commands {

// download_model, check_for_updates_now, clear_available_update, debug_set_available_update
// (get_available_update is installed with the page commands).
void install_download_and_update_commands(CommandTable& table);

// Periodic checks run on `async`, which must outlive them.
void run_update_checks_on(util::AsyncRuntime& async);

// The periodic checker and the tray's read of the offer.
void install_update_hooks(shell::ShellHooks& hooks);

}  // namespace corva::commands
