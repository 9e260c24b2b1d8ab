#pragma once
// Gives the table's settings, system, permission, history, vocabulary, model and update-offer
// commands their work.

#include "commands/command_table.hpp"

namespace corva::commands {

void install_page_commands(CommandTable& table);

}  // namespace corva::commands
