#pragma once
// The fixed table of the pages' commands, each with its parameters, placement and work.

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/command_declaration.hpp"

namespace corva::commands {

class CommandTable {
 public:
  explicit CommandTable(std::vector<CommandSpec> specs);

  // Exact, case-sensitive match of the whole name; null when the name is not in the table.
  const CommandSpec* find(std::string_view name) const;
  // Gives a command its work; false when the name is not in the table.
  bool install(std::string_view name, Handler handler);

  const std::vector<CommandSpec>& specs() const { return specs_; }
  std::size_t size() const { return specs_.size(); }

 private:
  std::vector<CommandSpec> specs_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

// The application's 52 commands with their parameters, placement and work.
CommandTable application_command_table();

}  // namespace corva::commands
