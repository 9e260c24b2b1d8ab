// Accessibility trust: the three probes and the request with its prompt and polling.

#include <fmt/format.h>

#include "core/permissions.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace corva::core::permissions {

// One positive probe is enough. All three are called before they are combined, so the debug line
// can show each raw answer: with only the third positive it logs 0, 0, true and the result is
// true.
bool check_accessibility_permission(const PermissionsPlatform& platform) {
  const bool direct = platform.accessibility->is_process_trusted();
  const bool fallback = platform.accessibility->is_process_trusted_with_options(false);
  const bool post_event = platform.accessibility->preflight_post_event_access();
  const bool trusted = direct || fallback || post_event;
  if (!trusted && platform.app_bundles) {
    if (const auto bundle = current_app_bundle_path(platform))
      util::log::debug(
          LOG_TARGET,
          "Accessibility trust unresolved for bundle path='{}' (preferred_install={}, transient_location={})",
          util::lossy_text(*bundle), is_preferred_install_path(*bundle), is_transient_location(*bundle));
  }
  util::log::debug(LOG_TARGET, "Accessibility trust probe: direct_raw={}, fallback_raw={}, post_event={}, trusted={}",
                   direct ? 1 : 0, fallback ? 1 : 0, post_event, trusted);
  return trusted;
}

namespace {

// Where the desktop asks the user, the request is its question: asked now (again after a refusal).
std::expected<void, CorvaError> ask_for_keys(platform::KeyEventPoster& keys) {
  // A grant that already exists is returned without asking; every other state goes on to the
  // question.
  if (keys.key_access() == platform::KeyAccess::Granted) {
    util::log::info(LOG_TARGET, "Accessibility permission already granted");
    return {};
  }
  util::log::info(LOG_TARGET, "Asking the desktop to let Corvane send keys through {}", keys.way_name());
  switch (keys.ask_key_access()) {
    case platform::KeyAccess::Granted:
      util::log::info(LOG_TARGET, "Accessibility permission granted after request flow");
      return {};
    case platform::KeyAccess::Refused:
      return std::unexpected(CorvaError::platform(
          "The desktop refused to let Corvane send keys; dictated text stays on the clipboard for a manual paste."));
    // Before the question this state is an ordinary starting point; after it, it means that no
    // answer came, so it is an error here.
    case platform::KeyAccess::NotAsked:
      return std::unexpected(CorvaError::platform(
          fmt::format("The desktop did not answer the request to send keys: {}", keys.unavailable_reason())));
    // Leaves the switch for the shared return below, which also gives the function a result for a
    // value outside the listed cases.
    case platform::KeyAccess::NotOffered: break;
  }
  return std::unexpected(
      CorvaError::platform(fmt::format("This desktop offers no way to send keys: {}", keys.unavailable_reason())));
}

}  // namespace

std::expected<void, CorvaError> request_accessibility_permission(const PermissionsPlatform& platform) {
  // With a key poster present, neither the trust probes nor the polling below run; the desktop's
  // answer decides alone.
  if (platform.key_events != nullptr) return ask_for_keys(*platform.key_events);
  if (check_accessibility_permission(platform)) {
    util::log::info(LOG_TARGET, "Accessibility permission already granted");
    return {};
  }
  (void)platform.accessibility->is_process_trusted_with_options(true);
  // The result is only logged. Whether the request worked is decided by polling the probes, since
  // trust can arrive some time after the call.
  const bool requested = platform.accessibility->request_post_event_access();
  util::log::debug(LOG_TARGET, "Accessibility request: event-posting permission request result={}", requested);

  // At 200 ms between probes, the 10 s limit leaves room for about 50 sleeps, fewer when the
  // probes themselves take time.
  const auto deadline = platform.clock->steady_now() + ACCESSIBILITY_APPLY_TIMEOUT;
  while (true) {
    if (platform.clock->steady_now() >= deadline) {
      // Probes once more after the deadline, so trust that arrived during the last sleep is not
      // reported as a timeout.
      if (check_accessibility_permission(platform)) {
        util::log::info(LOG_TARGET, "Accessibility permission granted after delayed status refresh");
        return {};
      }
      return std::unexpected(CorvaError::platform(
          "Timed out waiting for macOS to apply Accessibility permission. Try Recheck or open Accessibility "
          "settings."));
    }
    if (check_accessibility_permission(platform)) {
      util::log::info(LOG_TARGET, "Accessibility permission granted after request flow");
      return {};
    }
    platform.sleeper->sleep_for(ACCESSIBILITY_POLL_INTERVAL);
  }
}

}  // namespace corva::core::permissions
