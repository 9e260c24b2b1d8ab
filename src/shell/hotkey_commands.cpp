/*
 * Implements the page commands around the primary hotkey and the recording mode. Reset goes
 * through change_binding and is therefore saved, whereas suspend, resume and update call the
 * registration directly and leave the settings alone. That lets resume_binding find the user's
 * hotkey again after a suspend. The recording mode is changed in the settings under the
 * coordinator's lock and broadcast afterwards.
 */
#include "shell/hotkey_commands.hpp"

#include <optional>

#include "core/settings.hpp"
#include "shell/hotkey_environment.hpp"
#include "shell/hotkey_registration.hpp"
#include "shell/settings_broadcast.hpp"
#include "util/log.hpp"

namespace corva::shell::hotkey {
namespace {

// Turns an absent bus into an error text, so the callers can pass on a pointer that is not null.
std::expected<std::shared_ptr<core::EventBus>, std::string> managed_event_bus(platform::WebviewShell& app) {
  auto event_bus = app.state().try_get<core::EventBus>();
  if (!event_bus) return std::unexpected(std::string("the event bus is not set up"));
  return event_bus;
}

// The match is exact and case-sensitive: "push_to_talk" gives PushToTalk, while "Toggle" gives
// nothing and is reported as invalid.
std::optional<core::RecordingMode> recording_mode_named(std::string_view mode) {
  if (mode == "toggle") return core::RecordingMode::Toggle;
  if (mode == "pushtotalk" || mode == "push_to_talk") return core::RecordingMode::PushToTalk;
  return std::nullopt;
}

}  // namespace

// Takes the same path as a change requested by the user, including the rollback to the previous
// hotkey on failure.
std::expected<BindingResponse, std::string> reset_binding(platform::WebviewShell& app) {
  util::log::info(kLogTarget, "Resetting hotkey binding to default");
  return change_binding(app, kDefaultHotkey);
}

CommandStatus suspend_binding(platform::WebviewShell& app) {
  util::log::info(kLogTarget, "Suspending primary hotkey binding on macOS");
  auto event_bus = managed_event_bus(app);
  if (!event_bus) return std::unexpected(event_bus.error());
  // The empty hotkey stands for no primary hotkey. It is passed straight to the registration
  // because change_binding would refuse it.
  return register_global_hotkey_impl(app, "", *event_bus);
}

CommandStatus resume_binding(platform::WebviewShell& app) {
  auto environment = hotkey_environment(app);
  if (!environment) return std::unexpected(environment.error());
  std::string hotkey;
  // Reads the hotkey from the settings at the time of the call, so a change saved during the
  // suspension is the one registered.
  auto locked = (*environment)->lock_coordinator([&](CoordinatorView& coordinator) {
    hotkey = coordinator.get_settings().hotkey;
  });
  if (!locked) return std::unexpected(lock_failure(locked.error()));
  util::log::info(kLogTarget, "Resuming primary hotkey binding on macOS: {}", hotkey);
  auto event_bus = managed_event_bus(app);
  if (!event_bus) return std::unexpected(event_bus.error());
  return register_global_hotkey_impl(app, hotkey, *event_bus);
}

CommandStatus update_global_hotkey(platform::WebviewShell& app, std::string_view new_hotkey,
                                   std::shared_ptr<core::EventBus> event_bus) {
  return register_global_hotkey_impl(app, new_hotkey, std::move(event_bus));
}

// The work runs inside the lock callback, which cannot return a status itself; it reports through
// outcome and written instead. An unknown mode leaves both the settings and written untouched.
CommandStatus change_recording_mode(platform::WebviewShell& app, std::string_view mode) {
  util::log::info(kLogTarget, "Changing recording mode to: {}", mode);
  auto environment = hotkey_environment(app);
  if (!environment) return std::unexpected(environment.error());
  CommandStatus outcome;
  // Holds a value after the callback just when the save succeeded, and so decides whether to
  // broadcast.
  std::optional<core::AppSettings> written;
  auto locked = (*environment)->lock_coordinator([&](CoordinatorView& coordinator) {
    core::AppSettings settings = coordinator.get_settings();
    const auto parsed = recording_mode_named(mode);
    if (!parsed) {
      outcome = std::unexpected("Invalid recording mode: " + std::string(mode));
      return;
    }
    settings.recording_mode = *parsed;
    // Must be copied before settings is moved into update_settings.
    written = settings;
    if (auto updated = coordinator.update_settings(std::move(settings)); !updated) {
      // Undoes the copy above, so that settings that were not saved are not broadcast.
      written.reset();
      outcome = std::unexpected("Failed to update recording mode: " + updated.error().display());
      return;
    }
    util::log::info(kLogTarget, "Recording mode updated successfully via Coordinator -> InputHookManager");
  });
  // With a poisoned lock the callback did not run and outcome still reads as success, so this
  // check has to come first.
  if (!locked) return std::unexpected(lock_failure(locked.error()));
  if (written) broadcast_settings(app, *written, kLogTarget);
  return outcome;
}

// Reports success without doing anything, so a page that still sends this command gets no error.
CommandStatus trigger_hotkey_fallback(platform::WebviewShell& /*app*/, std::string_view /*phase*/) { return {}; }

}  // namespace corva::shell::hotkey
