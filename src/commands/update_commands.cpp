/*
 * Runs one update check from start to finish and decides when it runs. A check asks the updater
 * for an offer, records the answer in the update state, refreshes the tray and announces a version
 * that is new. The periodic path passes through a gate on portable mode and the user's setting,
 * then reschedules itself; the manual path goes straight to the check. Both work through an
 * environment of replaceable functions, kept in a process-wide slot behind a mutex, while the
 * offer itself lives in the separate update state.
 */
#include "commands/update_commands.hpp"

#include <mutex>

#include <fmt/format.h>

#include "commands/updater_config.hpp"
#include "core/data_folder.hpp"
#include "core/notifications.hpp"
#include "core/permissions.hpp"
#include "shell/event_loop.hpp"
#include "shell/notifications.hpp"
#include "shell/tray.hpp"
#include "util/log.hpp"

namespace corva::commands::update_commands {
namespace {

// Guards the pointer in environment_slot(), not the environment it points to, which is const once
// published.
std::mutex environment_mutex;
// Returns a reference into the slot, so the caller must hold environment_mutex for as long as it
// uses it. The system environment is built on first use, so code that configures nothing still
// gets a working one.
std::shared_ptr<const UpdateCheckEnvironment>& environment_slot() {
  static std::shared_ptr<const UpdateCheckEnvironment> slot =
      std::make_shared<const UpdateCheckEnvironment>(UpdateCheckEnvironment::system());
  return slot;
}

void clear_offer_and_tell(platform::WebviewShell& app) { emit_update_cleared(app); }

UpdateAvailableEventPayload payload_of(const platform::AvailableUpdate& update) {
  return {update.current_version, update.version, update.date, update.body};
}

// Each channel is tried whatever became of the others: a failed page event or native notification
// is logged and never fails the check.
void announce(platform::WebviewShell& app, const UpdateCheckEnvironment& env,
              const UpdateAvailableEventPayload& payload) {
  if (auto sent = app.emit("update-available", to_json(payload)); !sent)
    util::log::warn(LOG_TARGET, "Failed to emit update-available event: {}", sent.error());
  const std::string message = update_message(payload.version);
  shell::notifications::show_info(app, UPDATE_TITLE, message);
  util::log::info(LOG_TARGET, "Attempting native update notification for {} -> {}", payload.current_version,
                  payload.version);
  if (auto shown = env.native_notification(UPDATE_TITLE, message); !shown)
    util::log::warn(LOG_TARGET, "Failed to show native update notification: {}", shown.error());
}

// Queues one tick that queues the next, so at most one is pending per chain. The chain keeps the
// environment it was started with; a later configure_update_checks does not reach it.
void schedule_tick(std::weak_ptr<platform::WebviewShell> app, shell::SharedCoordinator coordinator,
                   std::shared_ptr<const UpdateCheckEnvironment> env, std::chrono::milliseconds delay) {
  auto scheduler = env->schedule_after;
  scheduler(delay, [app, coordinator, env] {
    // The strong reference keeps the shell alive for the whole tick. When the shell is already
    // gone, the return skips the rescheduling and so ends the chain.
    auto shell = app.lock();
    if (!shell) return;
    if (should_run_auto_update_checks(*env, coordinator)) {
      if (auto checked = check_for_update_and_emit(*shell, *env); !checked)
        util::log::warn(LOG_TARGET, "Scheduled update check failed: {}", checked.error());
    }
    // Reached after a skipped or failed check too, so switching the setting on takes effect at a
    // later tick without a restart. The 6 hours count from the end of this check, not from its
    // start.
    schedule_tick(app, coordinator, env, CHECK_PERIOD);
  });
}

}  // namespace

UpdateCheckEnvironment UpdateCheckEnvironment::system() {
  // schedule_after stays empty here, and start_auto_update_checker tests for that before it queues
  // anything.
  UpdateCheckEnvironment env;
  env.build_updater = [] { return build_configured_updater(); };
  env.portable_mode = [] { return core::portable::is_portable_mode(); };
  env.refresh_tray = [](platform::WebviewShell& app) {
    shell::TrayEnvironment tray;
    tray.health_check = [] { return core::PermissionsManager::quiet_check(); };
    // The tray takes the version from the update state, so a refresh shows only what was stored
    // before it.
    tray.read_available_update_state = read_available_update_version;
    shell::refresh_macos_tray_state(app, tray);
  };
  env.native_notification = [](std::string_view title, std::string_view message) {
    return core::notifications::show_notification(title, message);
  };
  return env;
}

void configure_update_checks(UpdateCheckEnvironment env) {
  std::lock_guard lock(environment_mutex);
  // Swaps in a new object instead of changing the old one, so holders of the earlier pointer keep
  // a consistent environment.
  environment_slot() = std::make_shared<const UpdateCheckEnvironment>(std::move(env));
}

std::shared_ptr<const UpdateCheckEnvironment> update_check_environment() {
  std::lock_guard lock(environment_mutex);
  return environment_slot();
}

std::string update_message(std::string_view version) {
  return fmt::format("Version {} is available. Open Settings > General to install it.", version);
}

std::expected<std::optional<UpdateAvailableEventPayload>, std::string> check_for_update_and_emit(
    platform::WebviewShell& app, const UpdateCheckEnvironment& env) {
  using Reply = std::optional<UpdateAvailableEventPayload>;
  if (env.portable_mode()) {
    // The reset also forgets the announced version, so a version that turns up after an empty
    // answer is announced again.
    if (auto written = write_available_update_state(std::nullopt, true); !written)
      return std::unexpected(written.error());
    clear_offer_and_tell(app);
    return Reply();
  }
  auto updater = env.build_updater();
  if (!updater) return std::unexpected("Failed to create updater: " + updater.error());
  auto update = (*updater)->check();
  if (!update) return std::unexpected("Update check failed: " + update.error());
  if (!*update) {
    if (auto written = write_available_update_state(std::nullopt, true); !written)
      return std::unexpected(written.error());
    clear_offer_and_tell(app);
    env.refresh_tray(app);
    return Reply();
  }
  const auto payload = payload_of(**update);
  // Compared with the last announced version, not with the stored offer: finding 1.3.0 twice in a
  // row refreshes the offer twice but notifies once.
  const bool is_new = remember_announced_version(payload.version);
  if (auto written = write_available_update_state(payload, false); !written) return std::unexpected(written.error());
  // Must follow the write, because the tray reads the stored offer.
  env.refresh_tray(app);
  if (is_new) announce(app, env, payload);
  return Reply(payload);
}

bool should_run_auto_update_checks(const UpdateCheckEnvironment& env, const shell::SharedCoordinator& coordinator) {
  if (env.portable_mode()) return false;
  if (!coordinator) {
    util::log::warn(LOG_TARGET, "Skipping scheduled update check because coordinator is unavailable: {}",
                    "the coordinator is not set up");
    return false;
  }
  auto guard = shell::lock_coordinator_with_retry(coordinator);
  if (!guard) {
    util::log::warn(LOG_TARGET, "Skipping scheduled update check because coordinator is unavailable: {}",
                    guard.error());
    return false;
  }
  // The lock can succeed while no coordinator has been put inside yet; that counts as "do not
  // check".
  if (!**guard) return false;
  // The guard is released on return, so the check that follows does not hold the coordinator.
  return (**guard)->get_settings().check_updates;
}

void start_auto_update_checker(const std::shared_ptr<platform::WebviewShell>& app, shell::SharedCoordinator coordinator,
                               std::shared_ptr<const UpdateCheckEnvironment> env) {
  if (env->portable_mode()) {
    util::log::info(LOG_TARGET, "Skipping auto update checker in portable mode");
    return;
  }
  if (!env->schedule_after) {
    util::log::warn(LOG_TARGET, "Skipping auto update checker: no async runtime is set up");
    return;
  }
  schedule_tick(app, std::move(coordinator), std::move(env), FIRST_CHECK_DELAY);
}

std::expected<std::optional<UpdateAvailableEventPayload>, std::string> check_for_updates_now(
    platform::WebviewShell& app, const UpdateCheckEnvironment& env) {
  // Does not consult check_updates: a check the user asks for runs even with automatic checks off.
  return check_for_update_and_emit(app, env);
}

std::expected<void, std::string> clear_available_update(platform::WebviewShell& app,
                                                        const UpdateCheckEnvironment& env) {
  // Keeps the announced version: after 1.3.0 is cleared, the next check that finds it stores it
  // again but sends no new notification.
  if (auto written = write_available_update_state(std::nullopt, false); !written)
    return std::unexpected(written.error());
  emit_update_cleared(app);
  env.refresh_tray(app);
  return {};
}

}  // namespace corva::commands::update_commands
