#pragma once
// The platform forms of text delivery for this process's session kind, chosen once: the X11 forms
// in an X11 session, the Wayland forms (from what the desktop offers) in a Wayland one.

#include <filesystem>
#include <memory>

#include "platform/accessibility_trust.hpp"
#include "platform/focused_window.hpp"
#include "platform/key_events.hpp"
#include "platform/pasteboard.hpp"

namespace corva::platform {

struct SessionDeliveryForms {
  std::shared_ptr<Pasteboard> pasteboard;
  std::shared_ptr<Pasteboard> primary_selection;
  std::shared_ptr<KeyEventPoster> key_events;
  std::shared_ptr<FocusedWindowSource> focused_window;
  // A Wayland desktop tells ordinary clients nothing of the focused window.
  bool focused_window_known = true;
};

// The folder where the forms keep what the desktop granted across starts (the RemoteDesktop
// portal's restore token); set by the assembly before the forms are first used. Without it
// nothing is kept.
void keep_desktop_grants_in(std::filesystem::path folder);

const SessionDeliveryForms& session_delivery_forms();

// Whether this process may post key events: XTest's display on X11; on Wayland, whether the
// session's way of sending keys serves (the RemoteDesktop portal is asked at the first paste).
AccessibilityTrust& session_accessibility_trust();

// The way keys go where the desktop decides whether this process may send them (a Wayland
// session); nullptr on X11, where XTest's display alone tells.
KeyEventPoster* session_key_access();

}  // namespace corva::platform
