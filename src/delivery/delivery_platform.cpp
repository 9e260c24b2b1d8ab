#include "delivery/delivery_platform.hpp"

#include "core/permissions.hpp"

namespace corva::delivery {

DeliveryPlatform system_delivery_platform() {
  return DeliveryPlatform{
      .pasteboard = platform::system_pasteboard(),
      .primary_selection = platform::system_primary_selection(),
      .key_events = platform::system_key_event_poster(),
      .focused_window = platform::system_focused_window_source(),
      .cursor_screen = platform::system_cursor_screen(),
      .accessibility_permission = [] { return core::permissions::check_accessibility_permission(); },
      .clock = std::make_shared<util::SystemClock>(),
      .sleeper = std::make_shared<util::ThreadSleeper>(),
  };
}

}  // namespace corva::delivery
