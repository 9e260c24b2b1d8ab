#pragma once
// The update on offer and the version last announced, kept in memory for the process (never on
// disk), and the "update-cleared" event.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_declaration.hpp"
#include "platform/webview_shell.hpp"

namespace corva::commands {

struct UpdateAvailableEventPayload {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;

  bool operator==(const UpdateAvailableEventPayload&) const = default;
};

// {current_version, version, date, body}, the optional keys written as null when absent.
platform::PageJson to_json(const UpdateAvailableEventPayload& payload);

namespace update_commands {

inline constexpr std::string_view LOG_TARGET = "corva_vexa_lib::commands::update_commands";

[[nodiscard]] std::expected<std::optional<UpdateAvailableEventPayload>, std::string> read_available_update_state();
// Replaces the offer; `reset` also forgets the version last announced.
[[nodiscard]] std::expected<void, std::string> write_available_update_state(
    std::optional<UpdateAvailableEventPayload> value, bool reset);
// True when `version` was not the one announced last; it becomes the one announced last.
bool remember_announced_version(const std::string& version);
// The offer's version, for the tray.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_available_update_version();
void emit_update_cleared(platform::WebviewShell& app);

// Empties both stores and clears their poison marks.
void reset_update_state_for_tests();
// Poisons the store of the offer, as a holder failing inside it does.
void poison_available_update_state_for_tests();

}  // namespace update_commands

// "get_available_update": the stored offer or null.
[[nodiscard]] Outcome get_available_update(const platform::PageJson& args, const CommandContext& ctx);

}  // namespace corva::commands
