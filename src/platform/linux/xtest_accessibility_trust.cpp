#include "platform/linux/xtest_accessibility_trust.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>

namespace corva::platform::linux_desktop {

bool xtest_display_reachable() {
  // A display that offered XTest once keeps it while this process runs (its windows live there),
  // so the periodic checks open no new connection after the first yes.
  static std::atomic<bool> reached{false};
  if (reached.load(std::memory_order_relaxed)) return true;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  const bool has_xtest = XTestQueryExtension(display, &event_base, &error_base, &major, &minor) != 0;
  XCloseDisplay(display);
  if (has_xtest) reached.store(true, std::memory_order_relaxed);
  return has_xtest;
}

}  // namespace corva::platform::linux_desktop

namespace corva::platform {

AccessibilityTrust& system_accessibility_trust() {
  static linux_desktop::XTestAccessibilityTrust trust;
  return trust;
}

}  // namespace corva::platform
