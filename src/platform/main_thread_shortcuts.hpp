#pragma once
// Global shortcuts whose registrations always happen on the shell's main thread: a call from
// another thread (a command worker) is queued to the main thread and waits for its result.

#include <memory>

#include "platform/global_shortcut.hpp"
#include "platform/webview_shell.hpp"

namespace corva::platform {

inline constexpr std::string_view MAIN_THREAD_GONE = "the main thread ended before the shortcut change ran";

// `shell` must outlive the returned object.
std::shared_ptr<GlobalShortcuts> on_main_thread(std::shared_ptr<GlobalShortcuts> inner, WebviewShell& shell);

}  // namespace corva::platform
