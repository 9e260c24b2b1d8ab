/*
 * Chooses the paste chord for the focused window and splits a chord into its name, modifiers and
 * main key. The choice rests on a fixed list of terminal class names. Modifiers and key are looked
 * up separately, so both must be asked for with the same chord value.
 */
#include "delivery/paste_keystroke.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "util/ascii_case.hpp"

namespace corva::delivery {
namespace {

using platform::Key;

// These arrays have static storage because paste_keystroke_modifiers returns spans into them.
constexpr std::array kCtrl = {Key::Control};
constexpr std::array kShift = {Key::Shift};

// WM_CLASS names (instance or class, lower case) of terminal emulators.
constexpr std::array<std::string_view, 40> kTerminalClasses = {
    "xterm",
    "uxterm",
    "urxvt",
    "rxvt",
    "gnome-terminal",
    "gnome-terminal-server",
    "org.gnome.terminal",
    "org.gnome.console",
    "kgx",
    "org.gnome.ptyxis",
    "ptyxis",
    "konsole",
    "org.kde.konsole",
    "yakuake",
    "kitty",
    "alacritty",
    "xfce4-terminal",
    "mate-terminal",
    "lxterminal",
    "qterminal",
    "terminator",
    "tilix",
    "com.gexperts.tilix",
    "guake",
    "tilda",
    "sakura",
    "terminology",
    "termite",
    "st",
    "st-256color",
    "foot",
    "footclient",
    "wezterm",
    "org.wezfurlong.wezterm",
    "com.mitchellh.ghostty",
    "ghostty",
    "roxterm",
    "eterm",
    "cool-retro-term",
    "deepin-terminal",
};

// Compares whole names, so "ST" matches the entry "st" but "steam" does not.
bool is_terminal_class(std::string_view name) {
  return std::ranges::any_of(kTerminalClasses,
                             [name](std::string_view terminal) { return util::equals_ignoring_ascii_case(terminal, name); });
}

}  // namespace

std::string_view paste_keystroke_name(PasteKeystroke keystroke) {
  return keystroke == PasteKeystroke::ShiftInsert ? "Shift+Insert" : "Ctrl+V";
}

std::span<const Key> paste_keystroke_modifiers(PasteKeystroke keystroke) {
  if (keystroke == PasteKeystroke::ShiftInsert) return kShift;
  return kCtrl;
}

Key paste_keystroke_key(PasteKeystroke keystroke) {
  return keystroke == PasteKeystroke::ShiftInsert ? Key::Insert : Key::V;
}

// One matching name is enough. Empty names match nothing, as the list has no empty entry.
bool is_terminal_window(const platform::FocusedWindow& window) {
  return is_terminal_class(window.class_name) || is_terminal_class(window.instance_name);
}

// `unknown` applies only when there is no window at all: a window with an unlisted class gets
// Ctrl+V even if `unknown` is ShiftInsert.
PasteKeystroke paste_keystroke_for(const std::optional<platform::FocusedWindow>& window, PasteKeystroke unknown) {
  if (!window) return unknown;
  return is_terminal_window(*window) ? PasteKeystroke::ShiftInsert : PasteKeystroke::CtrlV;
}

}  // namespace corva::delivery
