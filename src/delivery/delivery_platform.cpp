#include "delivery/delivery_platform.hpp"

#include "core/permissions.hpp"

namespace corva::delivery {

DeliveryPlatform system_delivery_platform() {
  return DeliveryPlatform{
      platform::system_pasteboard(),         platform::system_key_event_poster(),
      platform::system_cursor_screen(),      [] { return core::permissions::check_accessibility_permission(); },
      std::make_shared<util::SystemClock>(), std::make_shared<util::ThreadSleeper>(),
  };
}

}  // namespace corva::delivery
