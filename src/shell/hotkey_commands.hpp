#pragma once
// The pages' hotkey commands, as plain functions with typed arguments. All run on the main thread.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/event_bus.hpp"
#include "platform/webview_shell.hpp"
#include "shell/hotkey_binding.hpp"

namespace corva::shell::hotkey {

using CommandStatus = std::expected<void, std::string>;

// change_binding is the command itself (shell/hotkey_binding.hpp).
[[nodiscard]] std::expected<BindingResponse, std::string> reset_binding(platform::WebviewShell& app);
// Leaves only the cancel shortcut registered (while a page records a new hotkey).
[[nodiscard]] CommandStatus suspend_binding(platform::WebviewShell& app);
// Registers the saved hotkey again.
[[nodiscard]] CommandStatus resume_binding(platform::WebviewShell& app);
// Registers `new_hotkey` without saving it.
[[nodiscard]] CommandStatus update_global_hotkey(platform::WebviewShell& app, std::string_view new_hotkey,
                                                 std::shared_ptr<core::EventBus> event_bus);
// "toggle", "pushtotalk" or "push_to_talk"; saved through the coordinator.
[[nodiscard]] CommandStatus change_recording_mode(platform::WebviewShell& app, std::string_view mode);
// Accepted and ignored.
[[nodiscard]] CommandStatus trigger_hotkey_fallback(platform::WebviewShell& app, std::string_view phase);

}  // namespace corva::shell::hotkey
