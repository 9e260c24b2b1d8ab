// Opening the Microphone and Accessibility settings panes and the Applications folder.

#include "core/permissions.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::core::permissions {
namespace {

// The address travels as one argument of the open program. Callers pass `wait` as true only when
// they go on to look at the exit status.
util::ProcessRequest open_request(const PermissionsPlatform& platform, std::string_view address, bool wait) {
  util::ProcessRequest request;
  request.program = platform.open_program;
  request.args = {std::string(address)};
  request.wait = wait;
  request.time_limit = OPEN_TIME_LIMIT;
  return request;
}

// Gives "Some(1)" for exit code 1 and "None" when the process left no exit code.
std::string exit_code_debug(const util::ProcessOutput& output) {
  return output.exit_code ? fmt::format("Some({})", *output.exit_code) : std::string("None");
}

}  // namespace

// A system without the pane is refused before anything is run. The opener is not waited for, so
// success means that it started, not that the pane appeared.
std::expected<void, CorvaError> open_microphone_preferences(const PermissionsPlatform& platform) {
  if (!platform.microphone_settings_address)
    return std::unexpected(
        CorvaError::platform("Failed to open System Preferences: this system has no Microphone settings pane to open"));
  const auto started = platform.runner->run(open_request(platform, *platform.microphone_settings_address, false));
  if (!started)
    return std::unexpected(
        CorvaError::platform(fmt::format("Failed to open System Preferences: {}", started.error().display())));
  util::log::info(LOG_TARGET, "Opened System Preferences to Microphone settings");
  return {};
}

// Waits for the opener, because its exit status decides whether the second address is tried.
std::expected<void, CorvaError> open_accessibility_preferences(const PermissionsPlatform& platform) {
  const auto primary = platform.runner->run(open_request(platform, ACCESSIBILITY_SETTINGS_URL, true));
  // A program that could not be run fails at once: the second address would go through the same
  // program. Only a run that ended without success leads to the fallback.
  if (!primary)
    return std::unexpected(
        CorvaError::platform(fmt::format("Failed to open System Preferences: {}", primary.error().display())));
  if (!primary->success()) {
    util::log::warn(LOG_TARGET, "Primary Accessibility settings deep-link failed with status {}, trying fallback URL",
                    primary->status_text());
    const auto fallback = platform.runner->run(open_request(platform, ACCESSIBILITY_SETTINGS_FALLBACK_URL, true));
    if (!fallback)
      return std::unexpected(CorvaError::platform(
          fmt::format("Failed to open Accessibility settings fallback URL: {}", fallback.error().display())));
    // Both results go into the message, since neither address worked: for example primary status
    // Some(1), fallback status None.
    if (!fallback->success())
      return std::unexpected(CorvaError::platform(
          fmt::format("Failed to open Accessibility settings (primary status: {}, fallback status: {})",
                      exit_code_debug(*primary), exit_code_debug(*fallback))));
  }
  // Reached through either address, so this line alone does not tell which one worked; the warning
  // above marks the fallback.
  util::log::info(LOG_TARGET, "Opened System Preferences to Accessibility settings");
  return {};
}

// Works like the Microphone pane: an empty address is an error, and the opener's exit status is
// not looked at.
std::expected<void, CorvaError> open_applications_folder(const PermissionsPlatform& platform) {
  if (!platform.applications_folder_address)
    return std::unexpected(
        CorvaError::platform("Failed to open /Applications folder: this system has no Applications folder"));
  const auto started = platform.runner->run(open_request(platform, *platform.applications_folder_address, false));
  if (!started)
    return std::unexpected(
        CorvaError::platform(fmt::format("Failed to open /Applications folder: {}", started.error().display())));
  util::log::info(LOG_TARGET, "Opened /Applications folder");
  return {};
}

}  // namespace corva::core::permissions
