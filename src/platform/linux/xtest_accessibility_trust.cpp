#include "platform/linux/xtest_accessibility_trust.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace corva::platform::linux_desktop {

bool xtest_display_reachable() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  const bool has_xtest = XTestQueryExtension(display, &event_base, &error_base, &major, &minor) != 0;
  XCloseDisplay(display);
  return has_xtest;
}

}  // namespace corva::platform::linux_desktop

namespace corva::platform {

AccessibilityTrust& system_accessibility_trust() {
  static linux_desktop::XTestAccessibilityTrust trust;
  return trust;
}

}  // namespace corva::platform
