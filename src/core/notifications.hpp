#pragma once
// Native user notifications: a banner with a title and a message under the application's
// identity. The process is bound to that identity once, before the first notification; a failed
// binding is remembered and makes every later notification fail with the same text.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/notification_center.hpp"

namespace corva::core::notifications {

inline constexpr std::string_view BUNDLE_ID = "com.corva.app";

// The binding and delivery over one notification centre.
class NotificationBinding {
 public:
  explicit NotificationBinding(std::shared_ptr<platform::NotificationCenter> center) : center_(std::move(center)) {}

  // Binds on the first call (concurrent first callers wait), then delivers.
  [[nodiscard]] std::expected<void, std::string> notify(std::string_view title, std::string_view message);

 private:
  std::shared_ptr<platform::NotificationCenter> center_;
  std::once_flag once_;
  std::optional<std::string> binding_error_;
};

// The process-wide binding over this system's notification centre (libnotify).
NotificationBinding& MACOS_NOTIFICATION_APPLICATION_BINDING();

[[nodiscard]] std::expected<void, std::string> notify(std::string_view title, std::string_view message);
// The name the command layer uses; forwards to `notify`.
[[nodiscard]] std::expected<void, std::string> show_notification(std::string_view title, std::string_view message);

}  // namespace corva::core::notifications
