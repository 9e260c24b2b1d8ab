#pragma once
// The focused window on a wlroots desktop (sway and others), through its foreign-toplevel
// protocol: the activated toplevel's title and app id (as both parts of the window's class).
// Each query reads the list of toplevels afresh over a connection of its own.

#include "platform/focused_window.hpp"

namespace corva::platform::wayland {

class WlrFocusedWindowSource final : public FocusedWindowSource {
 public:
  [[nodiscard]] std::optional<FocusedWindow> focused_window() override;
};

}  // namespace corva::platform::wayland
