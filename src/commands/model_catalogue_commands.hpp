#pragma once
// The pages' model commands: the catalogue with download state, the model in use, choosing one
// and where a model's file lives.

#include "commands/command_declaration.hpp"
#include "commands/history_commands.hpp"

namespace corva::commands::content_commands {

[[nodiscard]] Outcome get_available_models(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome get_selected_model(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome set_selected_model(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome get_model_path(const platform::PageJson& args, const CommandContext& ctx);

}  // namespace corva::commands::content_commands
