#pragma once
// Registration of the primary hotkey and the fixed cancel shortcut with the global-shortcut
// service. Each registration replaces every shortcut registered before and installs handlers
// with fresh press state.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/event_bus.hpp"
#include "platform/webview_shell.hpp"

namespace corva::shell::hotkey {

// Lower-cases the text and rewrites the macOS modifier names ("rightoption", "option",
// "command", ...) to the parser's "alt" and "cmd", as substrings anywhere in the text.
std::string normalize_hotkey_text(std::string_view text);

// Registers `hotkey` (none when it is blank after normalisation) and the cancel shortcut. Never
// saves anything.
[[nodiscard]] std::expected<void, std::string> register_global_hotkey_impl(platform::WebviewShell& app,
                                                                           std::string_view hotkey,
                                                                           std::shared_ptr<core::EventBus> event_bus);

// The start-up registration of the saved hotkey; an empty saved hotkey registers nothing at all.
[[nodiscard]] std::expected<void, std::string> initialize_startup_hotkey(platform::WebviewShell& app,
                                                                         std::shared_ptr<core::EventBus> event_bus);

}  // namespace corva::shell::hotkey
