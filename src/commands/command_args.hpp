#pragma once
// Takes a command's arguments from the page's JSON object, in the table's order, and states why
// one cannot be had. Injected parameters come from the context, never from the object.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_declaration.hpp"

namespace corva::commands {

// The checked JSON arguments (see Handler), or the rejection text of the first parameter that
// cannot be obtained.
[[nodiscard]] std::expected<platform::PageJson, std::string> extract_arguments(const CommandSpec& spec,
                                                                               const platform::PageJson& args,
                                                                               const CommandContext& ctx);

}  // namespace corva::commands
