#pragma once
// What became of the latest registration of the primary hotkey, for the pages and the tray: a
// combination that another program holds is "in use", any other failure "failed". Kept beside
// the hotkey environment; every registration updates it. Where the desktop owns the binding, the
// hotkey waits for the desktop's answer ("pending") and is then registered with the trigger the
// desktop reports, or refused; where no shortcut service exists, the user binds the command
// lines ("commands").

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview_shell.hpp"

namespace corva::shell::hotkey {

enum class BindingState { None, Registered, Suspended, InUse, Failed, Pending, Refused, Commands };

// "none", "registered", "suspended", "in_use", "failed", "pending", "refused", "commands".
std::string_view binding_state_name(BindingState state);

struct BindingStatus {
  BindingState state = BindingState::None;
  std::string hotkey{};                // the hotkey text as it was asked for
  std::optional<std::string> error{};  // the registration's failure text
  // The trigger the desktop reports it bound (desktop shortcut services only).
  std::optional<std::string> trigger{};
  // The lines that bind the command-line actions in the desktop's keyboard settings.
  std::vector<std::string> command_lines{};
  bool operator==(const BindingStatus&) const = default;
};

class BindingStatusStore {
 public:
  BindingStatus get() const;
  void set(BindingStatus status);

 private:
  mutable std::mutex mutex_;
  BindingStatus status_;
};

// {"success", "binding", "error", "state", "trigger", "commands"}: the binding reply for the
// latest registration (`binding` only while the hotkey is registered), its state's name, the
// desktop's trigger (or null) and the command lines to bind (possibly none).
platform::PageJson to_json(const BindingStatus& status);

// The status kept for the application, or the error text when the hotkey services are not set up.
[[nodiscard]] std::expected<BindingStatus, std::string> get_binding_status(platform::WebviewShell& app);

// The tray's words for a hotkey that could not be registered or that waits for the user to bind
// its commands; nothing while it works (or is suspended, empty or waiting for the desktop).
std::optional<std::string> binding_problem_text(const BindingStatus& status);

// One sentence on the hotkey in force, for a user who has no tray to look at.
std::string hotkey_in_force_text(const BindingStatus& status);

}  // namespace corva::shell::hotkey
