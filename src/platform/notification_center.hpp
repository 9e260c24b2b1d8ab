#pragma once
// Delivery of user notifications (a banner with a title and a message) under the application's
// identity.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace corva::platform {

class NotificationCenter {
 public:
  virtual ~NotificationCenter() = default;

  // Binds this process to the application identity; the error is the facility's own text.
  [[nodiscard]] virtual std::expected<void, std::string> bind_application(std::string_view bundle_id) = 0;
  // Hands one notification to the system; the error is the facility's own text.
  [[nodiscard]] virtual std::expected<void, std::string> deliver(std::string_view title, std::string_view message) = 0;
};

// This system's form, a new instance per call.
std::shared_ptr<NotificationCenter> system_notification_center();

}  // namespace corva::platform
