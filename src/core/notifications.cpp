/*
 * Every free function here ends in one process-wide binding, which registers the bundle id with
 * the notification centre and then passes the title and message on to it.
 */
#include "core/notifications.hpp"

#include <fmt/format.h>

#include "platform/notification_center.hpp"

namespace corva::core::notifications {

std::expected<void, std::string> NotificationBinding::notify(std::string_view title, std::string_view message) {
  // The lambda returns normally even when binding fails, so the flag counts as done and binding is
  // not tried again.
  std::call_once(once_, [this] {
    auto bound = center_->bind_application(BUNDLE_ID);
    if (!bound)
      binding_error_ =
          fmt::format("macOS notification application binding failed for bundle id '{}': {}", BUNDLE_ID, bound.error());
  });
  // Needs no lock: the field is written only inside call_once, which completes before any caller
  // gets past it.
  if (binding_error_) return std::unexpected(*binding_error_);
  auto delivered = center_->deliver(title, message);
  if (!delivered)
    return std::unexpected(
        fmt::format("macOS notification delivery failed for title '{}': {}", title, delivered.error()));
  return {};
}

NotificationBinding& MACOS_NOTIFICATION_APPLICATION_BINDING() {
  static NotificationBinding binding(platform::system_notification_center());
  return binding;
}

std::expected<void, std::string> notify(std::string_view title, std::string_view message) {
  return MACOS_NOTIFICATION_APPLICATION_BINDING().notify(title, message);
}

std::expected<void, std::string> show_notification(std::string_view title, std::string_view message) {
  return notify(title, message);
}

}  // namespace corva::core::notifications
