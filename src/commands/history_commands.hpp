#pragma once
// The pages' view of the transcription history: one page of entries, newest first, and clearing
// it. Each call opens its own connection to the history database, whatever the coordinator does.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "commands/command_declaration.hpp"

namespace corva::commands::content_commands {

inline constexpr std::string_view LOG_TARGET = "corva_vexa_lib::commands::content_commands";
inline constexpr std::uint64_t DEFAULT_HISTORY_LIMIT = 50;

// The entries as the pages receive them (also the tray's "copy last transcription").
[[nodiscard]] std::expected<platform::PageJson, std::string> read_history_page(std::uint64_t limit,
                                                                               std::uint64_t offset);

[[nodiscard]] Outcome get_history(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome clear_history(const platform::PageJson& args, const CommandContext& ctx);

}  // namespace corva::commands::content_commands
