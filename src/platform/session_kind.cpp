/*
 * Maps two environment values to a session kind, with the rule kept apart from the reading of the
 * environment.
 */
#include "platform/session_kind.hpp"

#include <cstdlib>

namespace corva::platform {

SessionKind session_kind_from(std::string_view session_type, std::string_view wayland_display) {
  if (session_type == "wayland") return SessionKind::Wayland;
  if (session_type == "x11") return SessionKind::X11;
  // Any other type, such as "tty", is settled by the display variable.
  return wayland_display.empty() ? SessionKind::X11 : SessionKind::Wayland;
}

SessionKind current_session_kind() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // getenv gives null for an unset variable, and a string_view must not be built from null.
  return session_kind_from(type != nullptr ? type : "", wayland != nullptr ? wayland : "");
}

}  // namespace corva::platform
