#pragma once
// The missing permissions, the two permission requests and the system places the pages open
// (the permission panes and the applications folder). No page text reaches the opener: each
// place is fixed in the program.

#include "commands/command_declaration.hpp"

namespace corva::commands::permission_commands {

[[nodiscard]] Outcome check_permissions(const platform::PageJson& args, const CommandContext& ctx);
// Both wait for the system's answer (the microphone's up to about 35 s), so the table runs them
// on the command worker.
[[nodiscard]] Outcome request_microphone_permission(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome request_accessibility_permission(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome open_microphone_preferences(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome open_accessibility_preferences(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome open_applications_folder(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome debug_set_missing_permissions(const platform::PageJson& args, const CommandContext& ctx);

}  // namespace corva::commands::permission_commands
