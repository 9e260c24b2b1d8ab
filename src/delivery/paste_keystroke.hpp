#pragma once
// The key chord that makes the focused program paste. Most programs paste the CLIPBOARD with
// Ctrl+V; terminals take Ctrl+V as a control character and paste with Shift+Insert, which every
// common terminal binds to pasting (xterm and several others paste the PRIMARY selection with
// it, so a paste sets both selections).

#include <optional>
#include <span>
#include <string_view>

#include "core/settings_enums.hpp"
#include "platform/focused_window.hpp"
#include "platform/key_events.hpp"

namespace corva::delivery {

enum class PasteKeystroke { CtrlV, ShiftInsert };

// "Ctrl+V", "Shift+Insert".
std::string_view paste_keystroke_name(PasteKeystroke keystroke);
// The modifiers to hold, in pressing order.
std::span<const platform::Key> paste_keystroke_modifiers(PasteKeystroke keystroke);
platform::Key paste_keystroke_key(PasteKeystroke keystroke);

// A terminal emulator, known by either part of its WM_CLASS (case-insensitive).
bool is_terminal_window(const platform::FocusedWindow& window);

// The chord for a window: Shift+Insert for a terminal, Ctrl+V for anything else, `unknown` when
// the desktop did not tell.
PasteKeystroke paste_keystroke_for(const std::optional<platform::FocusedWindow>& window,
                                   PasteKeystroke unknown = PasteKeystroke::CtrlV);

}  // namespace corva::delivery
