/*
 * Reads and changes the settings record held by the coordinator. Each command takes the
 * coordinator's lock before touching the record and keeps it to the end, so reading, changing and
 * storing form one step. `save_settings` and `update_setting` then send the stored record to the
 * pages. The first step that fails returns its text and the later ones are skipped.
 */
#include "commands/settings_commands.hpp"

#include "commands/command_services.hpp"
#include "commands/coordinator_access.hpp"
#include "commands/json_debug.hpp"
#include "commands/setting_update.hpp"
#include "commands/settings_event.hpp"
#include "core/settings_json.hpp"
#include "util/log.hpp"

namespace corva::commands::settings_commands {
namespace {

using core::AppSettings;
using platform::PageJson;

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

Outcome get_settings(const PageJson&, const CommandContext& ctx) {
  util::log::debug(LOG_TARGET, "[VEXA] get_settings called");
  auto coordinator = lock_coordinator(ctx);
  if (!coordinator) return std::unexpected(std::move(coordinator.error()));
  return core::to_json((**coordinator)->get_settings());
}

Outcome save_settings(const PageJson& args, const CommandContext& ctx) {
  util::log::info(LOG_TARGET, "[VEXA] save_settings called");
  auto coordinator = lock_coordinator(ctx);
  if (!coordinator) return std::unexpected(std::move(coordinator.error()));
  // The dispatcher has read the record with the file's rules; this reads its written form back.
  auto record = core::from_json_value(args.at("settings"));
  if (!record) return std::unexpected(std::move(record.error().message));
  // The coordinator gets a clone because the record is needed again for the event.
  if (auto updated = (**coordinator)->update_settings(record->clone()); !updated)
    return std::unexpected("Failed to update settings: " + updated.error().display());
  // Sent after the store, so pages hear only of settings the coordinator has accepted.
  if (auto sent = emit_settings_changed(ctx, *record); !sent) return std::unexpected(std::move(sent.error()));
  util::log::info(LOG_TARGET, "[VEXA] Settings saved and propagated to all services");
  return PageJson(nullptr);
}

Outcome update_setting(const PageJson& args, const CommandContext& ctx) {
  // `at` and `get_ref` throw on a missing member or another type, so the arguments must have been
  // checked before the call. Both references point into `args`, which outlives them.
  const auto& key = args.at("key").get_ref<const std::string&>();
  const PageJson& value = args.at("value");
  util::log::info(LOG_TARGET, "[VEXA] update_setting called: key={}, value={}", key, json_debug(value));
  auto coordinator = lock_coordinator(ctx);
  if (!coordinator) return std::unexpected(std::move(coordinator.error()));
  // A copy to work on: if the value is refused below, the coordinator's record has not been
  // touched.
  AppSettings changed = (**coordinator)->get_settings();
  if (auto applied = apply_setting_value(changed, key, value); !applied)
    return std::unexpected(std::move(applied.error()));
  // The system's autostart entry is switched before the record is stored, so a refused switch
  // returns early and the record keeps its old value.
  if (key == "autostart") {
    if (auto switched = services_for(ctx).set_autostart(changed.autostart); !switched)
      return std::unexpected(switched.error().display());
  }
  if (auto updated = (**coordinator)->update_settings(changed.clone()); !updated)
    return std::unexpected("Failed to update settings: " + updated.error().display());
  if (auto sent = emit_settings_changed(ctx, changed); !sent) return std::unexpected(std::move(sent.error()));
  util::log::info(LOG_TARGET, "[VEXA] Setting '{}' updated and propagated to all services", key);
  return PageJson(nullptr);
}

Outcome set_autopaste(const PageJson& args, const CommandContext& ctx) {
  const bool value = args.at("value").get<bool>();
  util::log::info(LOG_TARGET, "[VEXA] set_autopaste called (legacy): {}", flag(value));
  auto coordinator = lock_coordinator(ctx);
  if (!coordinator) return std::unexpected(std::move(coordinator.error()));
  AppSettings changed = (**coordinator)->get_settings();
  // The value is already a boolean, so the key table is not used. No event is sent from here,
  // which lets the record be moved into the coordinator where the other writers clone it.
  changed.auto_paste = value;
  if (auto updated = (**coordinator)->update_settings(std::move(changed)); !updated)
    return std::unexpected("Failed to update settings: " + updated.error().display());
  util::log::info(LOG_TARGET, "[VEXA] auto_paste updated via coordinator (legacy command)");
  return PageJson(nullptr);
}

}  // namespace corva::commands::settings_commands
