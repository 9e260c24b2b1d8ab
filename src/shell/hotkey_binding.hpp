#pragma once
// Changing the primary hotkey: register the new one, save it, and register the previous one again
// when either step fails.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview_shell.hpp"

namespace corva::shell::hotkey {

struct HotkeyBinding {
  std::string id = "main";
  std::string current_binding;  // exactly as requested
  std::string default_binding = "option+space";
  bool operator==(const HotkeyBinding&) const = default;
};

struct BindingResponse {
  bool success = false;
  std::optional<HotkeyBinding> binding;  // only on success
  std::optional<std::string> error;      // only on failure
  bool operator==(const BindingResponse&) const = default;
};

// {"success", "binding", "error"}, every key present, in that order.
platform::PageJson to_json(const BindingResponse& response);

// Registers and saves `requested` through the managed event bus and the coordinator. Fails only
// when the coordinator's lock is poisoned (or the hotkey services are not set up).
[[nodiscard]] std::expected<BindingResponse, std::string> change_binding(platform::WebviewShell& app,
                                                                         std::string_view requested);

}  // namespace corva::shell::hotkey
