#pragma once
// "settings-changed" with the whole record, sent to every page.

#include <expected>
#include <string>

#include "commands/command_context.hpp"
#include "core/settings.hpp"

namespace corva::commands {

// Fails with "Failed to emit settings-changed event: " and the shell's text.
[[nodiscard]] std::expected<void, std::string> emit_settings_changed(const CommandContext& ctx,
                                                                     const core::AppSettings& record);

}  // namespace corva::commands
