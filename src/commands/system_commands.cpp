/*
 * Answers page questions about the program and the machine, and passes on two requests: opening
 * the settings file and cancelling a recording. The context's services supply the version,
 * portable mode, autostart state and audio host. Runtime state and cancelling go through the
 * coordinator under its lock, and the button layout comes from the shell.
 */
#include "commands/system_commands.hpp"

#include "commands/command_services.hpp"
#include "commands/coordinator_access.hpp"
#include "core/app_event.hpp"
#include "engine/microphone_list.hpp"
#include "util/log.hpp"

namespace corva::commands::system_commands {

using platform::PageJson;

Outcome get_app_version(const PageJson&, const CommandContext& ctx) { return PageJson(services_for(ctx).app_version); }

Outcome get_platform(const PageJson&, const CommandContext&) { return PageJson(std::string(PLATFORM)); }

Outcome get_window_button_layout(const PageJson&, const CommandContext& ctx) {
  // Without a shell there is no window to ask, so the default layout is given.
  if (ctx.app == nullptr) return PageJson(std::string(platform::DEFAULT_WINDOW_BUTTON_LAYOUT));
  return PageJson(ctx.app->window_button_layout());
}

Outcome get_portable_mode(const PageJson&, const CommandContext& ctx) {
  return PageJson(services_for(ctx).portable_mode());
}

Outcome get_runtime_state(const PageJson&, const CommandContext& ctx) {
  bool recording = false;
  bool processing = false;
  {
    // The inner block ends the lock's life before the reply is built, and both flags are read
    // under the same lock.
    auto coordinator = lock_coordinator(ctx);
    if (!coordinator) return std::unexpected(std::move(coordinator.error()));
    const auto& state = (**coordinator)->app_state();
    recording = state->is_recording();
    processing = state->is_processing();
  }
  PageJson reply = PageJson::object();
  reply["is_recording"] = recording;
  reply["is_processing"] = processing;
  return reply;
}

Outcome get_autostart_enabled(const PageJson&, const CommandContext& ctx) {
  // A failed query is reported as an error, so the page does not mistake it for "off".
  auto enabled = services_for(ctx).is_autostart_enabled();
  if (!enabled) return std::unexpected(enabled.error().display());
  return PageJson(*enabled);
}

Outcome list_microphones(const PageJson&, const CommandContext& ctx) {
  // The manager is made for this call and dropped at its end. Creating it and listing can each
  // fail, and their texts differ so that the page shows which step it was.
  auto manager = engine::AudioManager::create(services_for(ctx).audio_host());
  if (!manager) return std::unexpected("Failed to create audio manager: " + manager.error().display());
  auto devices = manager->list_microphones();
  if (!devices) return std::unexpected("Failed to list microphones: " + devices.error().display());
  // No devices gives [], not null.
  PageJson reply = PageJson::array();
  for (const auto& device : *devices) {
    PageJson entry = PageJson::object();
    entry["name"] = device.name;
    entry["is_default"] = device.is_default;
    reply.push_back(std::move(entry));
  }
  return reply;
}

// The page cannot tell whether the file opened; a failure is in the log of the opener.
Outcome open_settings_file(const PageJson&, const CommandContext& ctx) {
  (void)services_for(ctx).open_settings_file();
  return PageJson(nullptr);
}

Outcome cancel_recording(const PageJson&, const CommandContext& ctx) {
  util::log::info(CANCEL_LOG_TARGET, "[VEXA] cancel_recording called");
  auto coordinator = lock_coordinator(ctx);
  if (!coordinator) return std::unexpected(std::move(coordinator.error()));
  // The cancel is an event for the coordinator, which does the work under the lock held here. Null
  // tells the page that the event was handled without error.
  if (auto cancelled = (**coordinator)->handle_event(core::AppEvent::RecordingCancelled{}); !cancelled)
    return std::unexpected("Failed to cancel recording: " + cancelled.error().display());
  return PageJson(nullptr);
}

}  // namespace corva::commands::system_commands
