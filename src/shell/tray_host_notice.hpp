#pragma once
// The word to a user whose desktop shows no tray icon: once when no status-notifier host is there
// at start, and once each time a host that was there goes away. The notification says how to
// reach the settings and which hotkey is in force.

#include <functional>
#include <optional>
#include <string>

#include "shell/hotkey_status.hpp"

namespace corva::shell {

inline constexpr std::string_view TRAY_HOST_NOTICE_TITLE = "Corvane is running";

// The notification's message for the hotkey status in force.
std::string tray_host_notice_message(const hotkey::BindingStatus& status);

// Turns the host's presence reports into the moments to say so.
class TrayHostNotice {
 public:
  explicit TrayHostNotice(std::function<void()> say) : say_(std::move(say)) {}
  void on_host(bool present);

 private:
  std::function<void()> say_;
  std::optional<bool> present_;
};

}  // namespace corva::shell
