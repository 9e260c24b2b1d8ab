/*
 * Builds the delivery forms on the first call of session_delivery_forms and keeps them for the
 * life of the process. The trust and key-access functions look up the session kind on each call
 * and, under Wayland, answer from those same forms. The grant folder is read while the Wayland
 * forms are built, so it has to be set earlier.
 */
#include "platform/session_forms.hpp"

#include <mutex>
#include <optional>

#include "platform/session_kind.hpp"
#include "platform/unavailable_forms.hpp"
#include "platform/wayland/wayland_delivery.hpp"

namespace corva::platform {
namespace {

std::mutex grant_folder_mutex;
std::optional<std::filesystem::path> grant_folder;

std::optional<std::filesystem::path> desktop_grant_folder() {
  std::lock_guard lock(grant_folder_mutex);
  return grant_folder;
}

// Leaves focused_window_known at its default of true.
SessionDeliveryForms x11_forms() {
  return {system_pasteboard(), system_primary_selection(), system_key_event_poster(), system_focused_window_source()};
}

// Never XWayland's focused window: it is not the focused one when a Wayland window has the focus.
SessionDeliveryForms wayland_forms() {
  // Read once, so that all the Wayland forms rest on the same set of offers.
  const auto offers = wayland::read_delivery_offers();
  auto focused = wayland::wayland_focused_window(offers);
  // Recorded before the fallback is put in, since afterwards the pointer no longer shows whether a
  // real source was found.
  const bool known = focused != nullptr;
  if (!known) focused = std::make_shared<UnknownFocusedWindowSource>();
  return {wayland::wayland_selection(offers, wayland::WaylandSelection::Clipboard),
          wayland::wayland_selection(offers, wayland::WaylandSelection::Primary),
          wayland::wayland_key_event_poster(offers, desktop_grant_folder()), std::move(focused), known};
}

// Every probe gives the key poster's answer, so the prompt flag has no effect here.
class KeyWayTrust final : public AccessibilityTrust {
 public:
  bool is_process_trusted() override { return session_delivery_forms().key_events->may_post_events(); }
  bool is_process_trusted_with_options(bool) override { return is_process_trusted(); }
  bool preflight_post_event_access() override { return is_process_trusted(); }
  bool request_post_event_access() override { return is_process_trusted(); }
};

}  // namespace

// A folder set after the Wayland forms exist is stored but does not reach their key poster.
void keep_desktop_grants_in(std::filesystem::path folder) {
  std::lock_guard lock(grant_folder_mutex);
  grant_folder = std::move(folder);
}

AccessibilityTrust& session_accessibility_trust() {
  static KeyWayTrust wayland_trust;
  if (current_session_kind() == SessionKind::Wayland) return wayland_trust;
  return system_accessibility_trust();
}

// The pointer belongs to the static forms, so the caller must not delete it.
KeyEventPoster* session_key_access() {
  if (current_session_kind() != SessionKind::Wayland) return nullptr;
  return session_delivery_forms().key_events.get();
}

const SessionDeliveryForms& session_delivery_forms() {
  // Initialisation of a local static is thread-safe: concurrent first callers wait for one build.
  static const SessionDeliveryForms forms =
      current_session_kind() == SessionKind::Wayland ? wayland_forms() : x11_forms();
  return forms;
}

}  // namespace corva::platform
