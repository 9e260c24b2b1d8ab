#pragma once
// The window that has the keyboard focus: its title and its class (on X11 the two parts of
// WM_CLASS, e.g. "xterm" and "XTerm").

#include <memory>
#include <optional>
#include <string>

namespace corva::platform {

struct FocusedWindow {
  std::string title;
  std::string instance_name;
  std::string class_name;
  bool operator==(const FocusedWindow&) const = default;
};

class FocusedWindowSource {
 public:
  virtual ~FocusedWindowSource() = default;
  // Empty when no window has the focus or the desktop cannot tell.
  [[nodiscard]] virtual std::optional<FocusedWindow> focused_window() = 0;
};

std::shared_ptr<FocusedWindowSource> system_focused_window_source();

}  // namespace corva::platform
