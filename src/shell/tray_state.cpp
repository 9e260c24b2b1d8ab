/*
 * Reduces missing permissions, a hotkey problem and an offered version to one tray state, then
 * renders that state as a short title and a tooltip.
 */
#include "shell/tray_state.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace corva::shell {

std::string AppTrayState::title() const {
  if (std::holds_alternative<PermissionsRequired>(value) || std::holds_alternative<HotkeyUnavailable>(value))
    return "!";
  if (std::holds_alternative<UpdateAvailable>(value)) return "U";
  return "";
}

std::string AppTrayState::tooltip() const {
  if (const auto* required = std::get_if<PermissionsRequired>(&value))
    return fmt::format("Permissions required: {}", fmt::join(required->missing, ", "));
  if (const auto* hotkey = std::get_if<HotkeyUnavailable>(&value)) return hotkey->text;
  if (const auto* update = std::get_if<UpdateAvailable>(&value)) return "Update available: " + update->version;
  return "Corvane";
}

// The checks run in order of precedence and the first match hides the rest: with nothing missing,
// a hotkey problem and version "2.0", the result is HotkeyUnavailable, so the title is "!" and the
// update goes unmentioned.
AppTrayState derive_tray_state(const std::vector<std::string>& missing, const std::optional<std::string>& version,
                               const std::optional<std::string>& hotkey_problem) {
  if (!missing.empty()) return {AppTrayState::PermissionsRequired{missing}};
  if (hotkey_problem) return {AppTrayState::HotkeyUnavailable{*hotkey_problem}};
  if (version) return {AppTrayState::UpdateAvailable{*version}};
  return {AppTrayState::Normal{}};
}

}  // namespace corva::shell
