/*
 * Turns a hotkey text into live shortcut registrations and keeps the stored binding status in step
 * with the outcome. The text is normalised and parsed, the handlers' shared references are copied
 * out of the environment, the old shortcuts are unregistered, and then the primary hotkey and the
 * cancel shortcut are registered. The checks that do not touch the service come first, so an
 * unusable text leaves the earlier shortcuts and status as they were. Where the desktop decides
 * the binding, the first status is Pending and a listener later replaces it and tells the pages.
 */
#include "shell/hotkey_registration.hpp"

#include <array>
#include <utility>

#include "platform/global_shortcut.hpp"
#include "shell/hotkey_environment.hpp"
#include "shell/hotkey_handlers.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::shell::hotkey {
namespace {

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as an empty pattern matches at each position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The status of a primary hotkey that the service took: registered where this program grabs it,
// waiting where the desktop answers later, the command lines where the user binds them.
BindingStatus accepted_status(const platform::GlobalShortcuts& shortcuts, const platform::Shortcut& primary,
                              std::string_view hotkey) {
  switch (shortcuts.delivery()) {
    case platform::ShortcutDelivery::Grab: return {BindingState::Registered, std::string(hotkey)};
    case platform::ShortcutDelivery::Desktop: return {BindingState::Pending, std::string(hotkey)};
    case platform::ShortcutDelivery::Commands:
      return {BindingState::Commands, std::string(hotkey), std::nullopt, std::nullopt,
              shortcuts.command_binding_lines(primary)};
  }
  return {BindingState::Registered, std::string(hotkey)};
}

// The desktop's later answers for the primary hotkey, sent to the pages as they come.
platform::ShortcutBindingListener binding_listener(platform::WebviewShell& app,
                                                   std::shared_ptr<BindingStatusStore> status,
                                                   std::shared_ptr<platform::GlobalShortcuts> shortcuts,
                                                   platform::Shortcut primary, std::string hotkey) {
  // The listener is handed to the same service it asks for command lines, so it holds that service
  // weakly; a shared pointer would let the two keep each other alive. `app` is held by reference
  // and must outlive the listener.
  return [&app, status = std::move(status), weak = std::weak_ptr<platform::GlobalShortcuts>(shortcuts), primary,
          hotkey = std::move(hotkey)](const platform::ShortcutBindingReport& report) {
    // Reports under another id, such as the cancel shortcut's, must not overwrite the primary
    // hotkey's status.
    if (report.id != platform::kPrimaryShortcutId) return;
    if (report.bound) {
      util::log::info(kLogTarget, "The desktop bound the hotkey {} to {}", hotkey, report.trigger);
      status->set({BindingState::Registered, hotkey, std::nullopt, report.trigger});
    } else {
      util::log::warn(kLogTarget, "The desktop did not bind the hotkey {}: {}", hotkey, report.error);
      // The service may already be gone when the answer is handled; the refusal is then stored
      // without command lines.
      auto service = weak.lock();
      status->set({BindingState::Refused, hotkey, report.error, std::nullopt,
                   service ? service->command_binding_lines(primary) : std::vector<std::string>{}});
    }
    (void)app.emit("hotkey-binding-changed", to_json(status->get()));
  };
}

}  // namespace

std::string normalize_hotkey_text(std::string_view text) {
  // Order matters: the longer names come before the shorter ones they contain. "RightOption+Space"
  // is lower-cased and becomes "alt+space"; with "option" first it would end as "rightalt+space",
  // and with "rightopt" first as "altion+space".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> rewrites{{
      {"rightoption", "alt"},
      {"rightopt", "alt"},
      {"leftoption", "alt"},
      {"leftopt", "alt"},
      {"option", "alt"},
      {"rightcommand", "cmd"},
      {"leftcommand", "cmd"},
      {"command", "cmd"},
  }};
  std::string normalized = util::to_lower(text);
  for (const auto& [from, to] : rewrites) replace_all(normalized, from, to);
  return normalized;
}

std::expected<void, std::string> register_global_hotkey_impl(platform::WebviewShell& app, std::string_view hotkey,
                                                             std::shared_ptr<core::EventBus> event_bus) {
  util::log::info(kLogTarget, "Updating global hotkey to: {}", hotkey);
  const std::string normalized = normalize_hotkey_text(hotkey);
  util::log::info(kLogTarget, "Sanitized hotkey string: {}", normalized);

  // Stays empty for a blank text, which means no primary hotkey rather than an error.
  std::optional<platform::Shortcut> primary;
  if (!util::trim(normalized).empty()) {
    auto parsed = platform::parse_shortcut(normalized);
    if (!parsed)
      return std::unexpected("Invalid hotkey format: " + parsed.error() + ". Use combinations like 'Alt+Space'.");
    primary = *parsed;
  }

  auto environment = hotkey_environment(app);
  if (!environment) return std::unexpected(environment.error());
  // The coordinator's lock is held only to copy this shared pointer, so the handlers can later
  // reach the state without the lock.
  std::shared_ptr<core::AppState> app_state;
  auto locked =
      (*environment)->lock_coordinator([&](CoordinatorView& coordinator) { app_state = coordinator.app_state(); });
  if (!locked) return std::unexpected(lock_failure(locked.error()));

  HandlerCaptures captures{&app, std::move(app_state), std::move(event_bus), (*environment)->clock};
  platform::GlobalShortcuts& shortcuts = *(*environment)->shortcuts;

  util::log::info(kLogTarget, "Registering cancel shortcut (macOS): {}", kCancelShortcut);
  // Parsed before anything is unregistered, so a failure here leaves the earlier shortcuts in
  // place.
  auto cancel = platform::parse_shortcut(kCancelShortcut);
  if (!cancel) {
    util::log::error(kLogTarget, "Invalid cancel shortcut: {}", cancel.error());
    return std::unexpected("Invalid cancel shortcut: " + cancel.error());
  }
  BindingStatusStore& status = *(*environment)->status;
  // The old shortcuts must go before the new ones are registered, since a registration replaces
  // the whole set. If that fails, nothing new is registered and the status becomes Failed.
  if (auto cleared = shortcuts.unregister_all(); !cleared) {
    util::log::error(kLogTarget, "Failed to unregister shortcuts: {}", cleared.error());
    std::string error = "Failed to unregister shortcuts: " + cleared.error();
    status.set({BindingState::Failed, std::string(hotkey), error});
    return std::unexpected(std::move(error));
  }
  if (!primary) {
    util::log::info(kLogTarget, "Primary hotkey cleared; keeping cancel shortcut active");
    status.set({BindingState::Suspended, std::string(hotkey), std::nullopt});
  } else if (auto registered = shortcuts.register_described_shortcut(
                 *primary, {std::string(platform::kPrimaryShortcutId), "Start and stop dictation"},
                 make_hotkey_press_handler(captures));
             !registered) {
    std::string error = "Failed to register shortcut: " + registered.error();
    // A combination held by another program gets its own state, because the tray then advises
    // choosing another key instead of showing the failure text.
    const BindingState state =
        platform::is_shortcut_taken(registered.error()) ? BindingState::InUse : BindingState::Failed;
    status.set({state, std::string(hotkey), error});
    return std::unexpected(std::move(error));
  } else {
    // The status is stored before the listener is installed, so an answer that arrives through the
    // listener cannot be overwritten by the initial Pending.
    status.set(accepted_status(shortcuts, *primary, hotkey));
    shortcuts.set_binding_listener(
        binding_listener(app, (*environment)->status, (*environment)->shortcuts, *primary, std::string(hotkey)));
  }
  // Reached with or without a primary hotkey. A failure here is returned to the caller but leaves
  // the stored status alone, as that describes the primary hotkey only.
  if (auto registered =
          shortcuts.register_described_shortcut(*cancel, {std::string(platform::kCancelShortcutId), "Cancel dictation"},
                                                make_cancel_shortcut_handler(captures));
      !registered) {
    util::log::error(kLogTarget, "Failed to register cancel shortcut: {}", registered.error());
    return std::unexpected("Failed to register cancel shortcut: " + registered.error());
  }
  util::log::info(kLogTarget, "Cancel shortcut registered successfully: {}", kCancelShortcut);
  return {};
}

std::expected<void, std::string> initialize_startup_hotkey(platform::WebviewShell& app,
                                                           std::shared_ptr<core::EventBus> event_bus) {
  util::log::info(kLogTarget, "Initializing Unified Hotkey System");
  auto environment = hotkey_environment(app);
  if (!environment) return std::unexpected(environment.error());
  std::string hotkey;
  // Only copies the text under the lock. The registration below calls lock_coordinator itself and
  // the lock is not re-entrant, so it must not run inside this callback.
  auto locked = (*environment)->lock_coordinator([&](CoordinatorView& coordinator) {
    hotkey = coordinator.get_settings().hotkey;
  });
  if (!locked) return std::unexpected(lock_failure(locked.error()));
  // Returns before the cancel shortcut is registered too. A saved text of blanks is not empty, so
  // it goes on and registers the cancel shortcut alone.
  if (hotkey.empty()) return {};
  util::log::info(kLogTarget, "Registering startup hotkey via Plugin (macOS): {}", hotkey);
  return register_global_hotkey_impl(app, hotkey, std::move(event_bus));
}

}  // namespace corva::shell::hotkey
