#include "delivery/paste_keystroke.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace corva::delivery {
namespace {

using platform::Key;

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

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return lowered;
}

bool is_terminal_class(std::string_view name) {
  if (name.empty()) return false;
  const std::string lowered = lower_ascii(name);
  return std::find(kTerminalClasses.begin(), kTerminalClasses.end(), lowered) != kTerminalClasses.end();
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

bool is_terminal_window(const platform::FocusedWindow& window) {
  return is_terminal_class(window.class_name) || is_terminal_class(window.instance_name);
}

PasteKeystroke paste_keystroke_for(const std::optional<platform::FocusedWindow>& window) {
  return window && is_terminal_window(*window) ? PasteKeystroke::ShiftInsert : PasteKeystroke::CtrlV;
}

}  // namespace corva::delivery
