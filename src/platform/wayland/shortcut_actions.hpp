#pragma once
// The command-line actions that stand for the hotkey's keys where the desktop has no shortcut
// service, the lines that bind them in a desktop's own keyboard settings, and the freedesktop
// text of a trigger.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/global_shortcut.hpp"
#include "platform/wayland/shortcut_options.hpp"

namespace corva::platform::wayland {

// The trigger in the freedesktop shortcut format: modifiers CTRL, ALT, SHIFT, LOGO and the XKB
// key name, joined by '+': "ALT+space", "CTRL+Escape".
std::string freedesktop_trigger(const Shortcut& shortcut);

// The desktop family that decides how the actions are bound, from XDG_CURRENT_DESKTOP.
enum class DesktopFamily { Sway, Gnome, Other };
DesktopFamily desktop_family(std::string_view current_desktop);

// What to add in the desktop's keyboard settings so that `primary` and `cancel` run `program`'s
// actions (`program`: corvane-hotkey, see hotkey_program_beside): sway's `bindsym` lines (the press,
// and the release with --release), GNOME's custom shortcuts (which fire on press only: the toggle),
// or each action's command elsewhere.
std::vector<std::string> command_binding_lines(DesktopFamily family, const Shortcut& primary, const Shortcut& cancel,
                                               std::string_view program);

}  // namespace corva::platform::wayland
