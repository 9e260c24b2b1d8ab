#pragma once
// The command-line actions that a second launch hands to the running instance in place of the
// hotkey's keys (`corvane --hotkey-press`, ...).

#include "platform/global_shortcut.hpp"
#include "platform/webview_shell.hpp"

namespace corva::shell::hotkey {

// Hands `action` to the registered shortcut it stands for; logs and returns false when nothing
// takes it (no hotkey services, the shortcut not registered, or a session form without actions).
bool run_hotkey_action(platform::WebviewShell& app, platform::ShortcutAction action);

}  // namespace corva::shell::hotkey
