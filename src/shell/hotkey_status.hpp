#pragma once
// What became of the latest registration of the primary hotkey, for the pages and the tray: a
// combination that another program holds is "in use", any other failure "failed". Kept beside
// the hotkey environment; every registration updates it.

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview_shell.hpp"

namespace corva::shell::hotkey {

enum class BindingState { None, Registered, Suspended, InUse, Failed };

// "none", "registered", "suspended", "in_use", "failed".
std::string_view binding_state_name(BindingState state);

struct BindingStatus {
  BindingState state = BindingState::None;
  std::string hotkey;                // the hotkey text as it was asked for
  std::optional<std::string> error;  // the registration's failure text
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

// {"success", "binding", "error", "state"}: the binding reply for the latest registration
// (`binding` only while the hotkey is registered) and its state's name.
platform::PageJson to_json(const BindingStatus& status);

// The status kept for the application, or the error text when the hotkey services are not set up.
[[nodiscard]] std::expected<BindingStatus, std::string> get_binding_status(platform::WebviewShell& app);

// The tray's words for a hotkey that could not be registered; nothing while it works (or is
// suspended or empty).
std::optional<std::string> binding_problem_text(const BindingStatus& status);

}  // namespace corva::shell::hotkey
