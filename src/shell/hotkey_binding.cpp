/*
 * Changes the primary hotkey in three steps: remember the saved one, register the new one, then
 * save it. Registration comes first so that a hotkey the system refuses is not written to the
 * settings. If registering or saving reports failure, the previous hotkey is registered again, and
 * the reply says whether that rollback worked too. Refusals the user can act on come back as a
 * BindingResponse with success false, while missing services or a poisoned lock use the outer
 * error.
 */
#include "shell/hotkey_binding.hpp"

#include <memory>

#include "core/event_bus.hpp"
#include "shell/hotkey_environment.hpp"
#include "shell/hotkey_registration.hpp"
#include "shell/settings_broadcast.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::shell::hotkey {
namespace {

// Leaves the binding empty, so a failed reply does not claim which hotkey is active now.
BindingResponse failure(std::string error) { return BindingResponse{false, std::nullopt, std::move(error)}; }

BindingResponse success(std::string_view requested) {
  return BindingResponse{true, HotkeyBinding{"main", std::string(requested), std::string(kDefaultHotkey)},
                         std::nullopt};
}

// Saves the requested hotkey through the coordinator, leaving the saved record in `written`; the
// outer error is a poisoned lock, the inner one the coordinator's.
std::expected<core::Result<>, std::string> save_hotkey(HotkeyEnvironment& environment, std::string_view requested,
                                                       core::AppSettings& written) {
  core::Result<> saved;
  // Reading, changing and saving happen under one hold of the lock, so another user of that lock
  // cannot change the settings in between and have its change overwritten.
  auto locked = environment.lock_coordinator([&](CoordinatorView& coordinator) {
    core::AppSettings settings = coordinator.get_settings();
    settings.hotkey = std::string(requested);
    // Copied before the move below, because the caller broadcasts this record after the lock is
    // released.
    written = settings;
    saved = coordinator.update_settings(std::move(settings));
  });
  if (!locked) return std::unexpected(lock_failure(locked.error()));
  return saved;
}

}  // namespace

// A missing binding or error is written as null, not left out, so the page can read the same three
// keys in either case.
platform::PageJson to_json(const BindingResponse& response) {
  platform::PageJson json = platform::PageJson::object();
  json["success"] = response.success;
  if (response.binding) {
    platform::PageJson binding = platform::PageJson::object();
    binding["id"] = response.binding->id;
    binding["current_binding"] = response.binding->current_binding;
    binding["default_binding"] = response.binding->default_binding;
    json["binding"] = std::move(binding);
  } else {
    json["binding"] = nullptr;
  }
  json["error"] = response.error ? platform::PageJson(*response.error) : platform::PageJson(nullptr);
  return json;
}

std::expected<BindingResponse, std::string> change_binding(platform::WebviewShell& app, std::string_view requested) {
  util::log::info(kLogTarget, "Requesting hotkey change to: {}", requested);
  // Trimming serves this test alone: "   " is refused, but " option+space" goes on with its
  // leading space. An empty string must not get through, since suspend_binding uses one to
  // register no primary hotkey.
  if (util::trim(requested).empty()) {
    util::log::error(kLogTarget, "Hotkey validation failed: input is empty");
    return failure("Hotkey cannot be empty");
  }
  util::log::info(kLogTarget, "Hotkey validation passed for: '{}'", requested);

  auto environment = hotkey_environment(app);
  if (!environment) return std::unexpected(environment.error());
  std::string previous;
  // The lock is held just for this read and is free again before the registration calls. The value
  // must be fetched now, as the rollbacks below depend on it.
  auto locked = (*environment)->lock_coordinator([&](CoordinatorView& coordinator) {
    previous = coordinator.get_settings().hotkey;
  });
  if (!locked) return std::unexpected(lock_failure(locked.error()));

  std::shared_ptr<core::EventBus> event_bus = app.state().try_get<core::EventBus>();
  if (!event_bus) return std::unexpected(std::string("the event bus is not set up"));

  // With "option+space" saved and "ctrl+k" requested, a refused "ctrl+k" leads to registering
  // "option+space" again. If that fails as well, the reply carries both error texts.
  if (auto registered = register_global_hotkey_impl(app, requested, event_bus); !registered) {
    const std::string& error = registered.error();
    util::log::error(kLogTarget, "Failed to update macOS global shortcut: {}", error);
    if (auto restored = register_global_hotkey_impl(app, previous, event_bus); !restored) {
      util::log::error(kLogTarget, "Failed to rollback previous hotkey '{}' after registration error: {}", previous,
                       restored.error());
      return failure("Failed to update hotkey: " + error + ". Rollback failed: " + restored.error());
    }
    return failure("Failed to update macOS global shortcut: " + error);
  }

  core::AppSettings written;
  auto saved = save_hotkey(**environment, requested, written);
  if (!saved) return std::unexpected(saved.error());
  // The outer result covered the lock; this one is the coordinator's verdict on the save.
  if (*saved) {
    util::log::info(kLogTarget, "Hotkey setting updated successfully");
    // Sends the record that was saved, and does so after the lock has been released.
    broadcast_settings(app, written, kLogTarget);
    return success(requested);
  }
  const std::string error = saved->error().display();
  util::log::error(kLogTarget, "Failed to update settings: {}", error);
  // The new hotkey is already registered here but was not saved, so the previous one is put back
  // to match the settings.
  if (auto restored = register_global_hotkey_impl(app, previous, event_bus); !restored) {
    util::log::error(kLogTarget, "Failed to rollback previous hotkey '{}' after settings error: {}", previous,
                     restored.error());
    return failure("Failed to save hotkey settings: " + error + ". Rollback failed: " + restored.error());
  }
  return failure("Failed to update settings: " + error);
}

}  // namespace corva::shell::hotkey
