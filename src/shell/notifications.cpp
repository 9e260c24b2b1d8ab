/*
 * Sends toasts and critical errors to the pages as JSON events, writing each to the log first so
 * that a record exists even when the emit fails. A level that arrives as text is parsed, then
 * drives both the log severity and the JSON; show_info skips the parsing because its level is
 * fixed. Emit failures are logged and not returned, so a caller gets an error only for a level
 * that does not parse.
 */
#include "shell/notifications.hpp"

#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::shell::notifications {
namespace {

// Case does not matter, so "WARNING" parses, but the whole word must match: "warn" gives none.
std::optional<NotificationLevel> parse_level(std::string_view level) {
  const std::string lower = util::to_lower(level);
  if (lower == "info") return NotificationLevel::Info;
  if (lower == "error") return NotificationLevel::Error;
  if (lower == "success") return NotificationLevel::Success;
  if (lower == "warning") return NotificationLevel::Warning;
  return std::nullopt;
}

std::string_view level_title(NotificationLevel level) {
  switch (level) {
    case NotificationLevel::Success: return "Success";
    case NotificationLevel::Info: return "Info";
    case NotificationLevel::Warning: return "Warning";
    case NotificationLevel::Error: return "Error";
  }
  return "Info";
}

void log_notification(NotificationLevel level, std::string_view title, std::string_view message) {
  // Success has no log level of its own and is written as Info.
  const auto log_level = level == NotificationLevel::Error     ? util::log::Level::Error
                         : level == NotificationLevel::Warning ? util::log::Level::Warn
                                                               : util::log::Level::Info;
  util::log::write(log_level, LOG_TARGET,
                   fmt::format("[NOTIFICATION] {}: {} - {}", level_title(level), title, message));
}

void send(platform::WebviewShell& app, const Notification& notification) {
  if (auto sent = app.emit("notification", to_json(notification)); !sent)
    util::log::error(LOG_TARGET, "Failed to emit {} notification: {}", level_json(notification.level), sent.error());
}

}  // namespace

std::string_view level_json(NotificationLevel level) {
  switch (level) {
    case NotificationLevel::Success: return "success";
    case NotificationLevel::Info: return "info";
    case NotificationLevel::Warning: return "warning";
    case NotificationLevel::Error: return "error";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "info";
}

nlohmann::ordered_json to_json(const Notification& notification) {
  nlohmann::ordered_json out;
  out["level"] = level_json(notification.level);
  out["title"] = notification.title;
  out["message"] = notification.message;
  if (notification.action) out["action"] = *notification.action;
  return out;
}

nlohmann::ordered_json to_json(const ErrorDialog& dialog) {
  nlohmann::ordered_json out;
  out["title"] = dialog.title;
  out["message"] = dialog.message;
  // Both arms are wrapped as ordered_json because the conditional operator needs one common type
  // for a string and a null.
  out["details"] = dialog.details ? nlohmann::ordered_json(*dialog.details) : nlohmann::ordered_json(nullptr);
  return out;
}

std::expected<void, std::string> emit_notification(platform::WebviewShell& app, std::string_view level,
                                                   std::string_view title, std::string_view message) {
  auto parsed = parse_level(level);
  // An unknown level returns before anything is logged or emitted, and the error quotes the text
  // as it was given, not in lower case.
  if (!parsed) return std::unexpected("Invalid notification level: " + std::string(level));
  log_notification(*parsed, title, message);
  send(app, Notification{*parsed, std::string(title), std::string(message), std::nullopt});
  return {};
}

std::expected<void, std::string> emit_critical_error(platform::WebviewShell& app, std::string_view title,
                                                     std::string_view message, std::optional<std::string> details) {
  util::log::error(LOG_TARGET, "[CRITICAL ERROR] {} - {}", title, message);
  // The details must be logged before the dialog is built, because building it moves them away.
  if (details) util::log::error(LOG_TARGET, "[CRITICAL ERROR DETAILS] {}", *details);
  ErrorDialog dialog{std::string(title), std::string(message), std::move(details)};
  if (auto sent = app.emit("critical-error", to_json(dialog)); !sent)
    util::log::error(LOG_TARGET, "Failed to emit critical error dialog: {}", sent.error());
  return {};
}

void show_info(platform::WebviewShell& app, std::string_view title, std::string_view message) {
  log_notification(NotificationLevel::Info, title, message);
  send(app, Notification{NotificationLevel::Info, std::string(title), std::string(message), std::nullopt});
}

}  // namespace corva::shell::notifications
