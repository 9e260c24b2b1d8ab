#pragma once
// Notifications of a Linux desktop through libnotify (the desktop notification service on the
// session bus). With no such service, delivery fails with libnotify's error text.

#include "platform/notification_center.hpp"

namespace corva::platform::linux_desktop {

class LibnotifyNotificationCenter final : public NotificationCenter {
 public:
  [[nodiscard]] std::expected<void, std::string> bind_application(std::string_view bundle_id) override;
  [[nodiscard]] std::expected<void, std::string> deliver(std::string_view title, std::string_view message) override;
};

}  // namespace corva::platform::linux_desktop
