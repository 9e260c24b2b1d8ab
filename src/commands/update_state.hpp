#pragma once
// The update on offer, kept in memory for the process, and the version last announced.

#include <expected>
#include <optional>
#include <string>

#include "platform/webview_shell.hpp"

namespace corva::commands::update_commands {

inline constexpr std::string_view LOG_TARGET = "corva_vexa_lib::commands::update_commands";

struct UpdateAvailableEventPayload {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;

  bool operator==(const UpdateAvailableEventPayload&) const = default;
};

// Keys in declared order; "date" and "body" always written (null when absent).
platform::PageJson to_json(const UpdateAvailableEventPayload& payload);

// AVAILABLE_UPDATE_STATE.
std::expected<std::optional<UpdateAvailableEventPayload>, std::string> read_available_update_state();
// Replaces the offer; with `reset` also forgets the last announced version.
std::expected<void, std::string> write_available_update_state(std::optional<UpdateAvailableEventPayload> value,
                                                              bool reset);
// LAST_UPDATE_VERSION_EMITTED: stores `version` and tells whether it differs from the one stored.
bool record_announced_version(const std::string& version);
std::optional<std::string> last_announced_version();

// The offered version, for the tray.
std::expected<std::optional<std::string>, std::string> read_available_update_version();

// "update-cleared" with a null payload to every page.
void emit_update_cleared(platform::WebviewShell& app);

void reset_update_state_for_tests();

}  // namespace corva::commands::update_commands
