#pragma once
// In-application messages to the pages: notifications (toasts) and critical errors (a modal
// dialog). Each is also written to the log.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/webview_shell.hpp"

namespace corva::shell::notifications {

inline constexpr std::string_view LOG_TARGET = "corva_vexa_lib::notifications";

enum class NotificationLevel { Success, Info, Warning, Error };

std::string_view level_json(NotificationLevel level);

struct Notification {
  NotificationLevel level = NotificationLevel::Info;
  std::string title;
  std::string message;
  std::optional<std::string> action;
};

struct ErrorDialog {
  std::string title;
  std::string message;
  std::optional<std::string> details;
};

// Keys in declared order; "action" only when present, "details" always (null for none).
nlohmann::ordered_json to_json(const Notification& notification);
nlohmann::ordered_json to_json(const ErrorDialog& dialog);

[[nodiscard]] std::expected<void, std::string> emit_notification(platform::WebviewShell& app, std::string_view level,
                                                                 std::string_view title, std::string_view message);
[[nodiscard]] std::expected<void, std::string> emit_critical_error(platform::WebviewShell& app, std::string_view title,
                                                                   std::string_view message,
                                                                   std::optional<std::string> details);
void show_info(platform::WebviewShell& app, std::string_view title, std::string_view message);

}  // namespace corva::shell::notifications
