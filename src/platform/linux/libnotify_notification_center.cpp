/*
 * Shows desktop notifications through libnotify. bind_application must succeed before deliver is
 * used, as the library has to be initialised first; each delivery then creates, shows and releases
 * its own notification.
 */
#include "platform/linux/libnotify_notification_center.hpp"

#include <string>

#include <libnotify/notify.h>

namespace corva::platform::linux_desktop {

std::expected<void, std::string> LibnotifyNotificationCenter::bind_application(std::string_view bundle_id) {
  // Initialisation holds for the whole process, so a later call succeeds but keeps the first name.
  if (notify_is_initted() || notify_init(std::string(bundle_id).c_str())) return {};
  return std::unexpected(std::string("libnotify could not be initialised"));
}

std::expected<void, std::string> LibnotifyNotificationCenter::deliver(std::string_view title,
                                                                      std::string_view message) {
  NotifyNotification* notification =
      notify_notification_new(std::string(title).c_str(), std::string(message).c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error);
  // Drops only this process's object; the notification stays on screen, as the desktop's service
  // shows it.
  g_object_unref(notification);
  if (shown) return {};
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown libnotify failure";
  g_clear_error(&error);
  return std::unexpected(std::move(text));
}

}  // namespace corva::platform::linux_desktop

namespace corva::platform {

std::shared_ptr<NotificationCenter> system_notification_center() {
  return std::make_shared<linux_desktop::LibnotifyNotificationCenter>();
}

}  // namespace corva::platform
