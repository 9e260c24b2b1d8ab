#pragma once
// The kind of graphical session the program runs in, which picks the platform forms once, in the
// assembly: XDG_SESSION_TYPE when it names one, else a set WAYLAND_DISPLAY means Wayland.

#include <string_view>

namespace corva::platform {

enum class SessionKind { X11, Wayland };

// From the two variables' values (empty when unset).
SessionKind session_kind_from(std::string_view session_type, std::string_view wayland_display);

// From this process's environment.
SessionKind current_session_kind();

}  // namespace corva::platform
