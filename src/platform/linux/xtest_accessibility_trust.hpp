#pragma once
// On an X11 desktop, posting synthetic key events needs no permission, only a reachable display
// with the XTest extension: every probe answers whether that is so right now.

#include "platform/accessibility_trust.hpp"

namespace corva::platform::linux_desktop {

// Opens the display named by DISPLAY, asks for XTest and closes it again.
bool xtest_display_reachable();

class XTestAccessibilityTrust final : public AccessibilityTrust {
 public:
  bool is_process_trusted() override { return xtest_display_reachable(); }
  bool is_process_trusted_with_options(bool) override { return xtest_display_reachable(); }
  bool preflight_post_event_access() override { return xtest_display_reachable(); }
  bool request_post_event_access() override { return xtest_display_reachable(); }
};

}  // namespace corva::platform::linux_desktop
