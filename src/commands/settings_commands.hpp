#pragma once
// The settings commands: read the live record, replace it whole, change one key, and the older
// writer of `auto_paste`. They work on the coordinator's record under its lock.

#include <string_view>

#include "commands/command_declaration.hpp"

namespace corva::commands::settings_commands {

inline constexpr std::string_view LOG_TARGET = "corva_vexa_lib::commands::settings_commands";

[[nodiscard]] Outcome get_settings(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome save_settings(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome update_setting(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome set_autopaste(const platform::PageJson& args, const CommandContext& ctx);

}  // namespace corva::commands::settings_commands
