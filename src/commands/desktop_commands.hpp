#pragma once
// Gives the table's hotkey, log, diagnostics, panel and notification commands their work: thin
// adapters from the checked page arguments to the shell's hotkey, diagnostics and notification
// modules.

#include "commands/command_table.hpp"

namespace corva::commands {

void install_desktop_commands(CommandTable& table);

}  // namespace corva::commands
