#pragma once
// The custom vocabulary (`custom_words`): read from the settings file, changed there and handed
// to the coordinator, with "settings-changed" to every page.

#include "commands/command_declaration.hpp"
#include "commands/history_commands.hpp"

namespace corva::commands::content_commands {

[[nodiscard]] Outcome get_custom_words(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome add_custom_word(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome remove_custom_word(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome update_custom_words(const platform::PageJson& args, const CommandContext& ctx);

}  // namespace corva::commands::content_commands
