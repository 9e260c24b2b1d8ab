#pragma once
// System-wide keyboard shortcuts: parse a hotkey text into a shortcut, register shortcuts with a
// handler, unregister them all. Handlers are called on the main thread with the key state, once
// when the combination goes down and once when its key comes up (held keys do not repeat).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace corva::platform {

enum class ShortcutState { Pressed, Released };

// "Pressed" or "Released".
std::string_view shortcut_state_name(ShortcutState state);

struct Shortcut {
  enum Modifier : std::uint32_t { kShift = 1U << 0, kControl = 1U << 1, kAlt = 1U << 2, kSuper = 1U << 3 };

  std::uint32_t modifiers = 0;
  // The X keysym of the main key (letters in their lower-case form).
  std::uint32_t keysym = 0;

  bool operator==(const Shortcut&) const = default;
  // Canonical text, modifiers in the order ctrl, alt, shift, super: "ctrl+alt+k".
  std::string text() const;
};

// Reads `+`-separated tokens, modifiers first and one main key last, without regard to case or
// to blanks around the tokens. Modifiers: "ctrl"/"control", "alt"/"option", "shift",
// "super"/"cmd"/"command"/"win" (each also with a "left"/"right" prefix). Main keys: X keysym
// names ("space", "escape", "return", "f5", "bracketleft", ...), the key names of the settings
// page ("backspace", "up", "pageup", ...) and single printable characters ("k", "7", "[", "-").
// The error is a short English description of what could not be read.
[[nodiscard]] std::expected<Shortcut, std::string> parse_shortcut(std::string_view text);

// The registration error for a combination that another program holds: "the key combination
// alt+space is taken by another program". `is_shortcut_taken` recognises it inside a longer text.
std::string shortcut_taken_error(const Shortcut& shortcut);
bool is_shortcut_taken(std::string_view error);

using ShortcutHandler = std::function<void(const Shortcut& shortcut, ShortcutState state)>;
// Queues a task for the main thread without waiting for it.
using RunOnMain = std::function<void(std::function<void()> task)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Removes every shortcut registered through this object. Calls of an old registration that are
  // still queued for the main thread are dropped.
  [[nodiscard]] virtual std::expected<void, std::string> unregister_all() = 0;
  // Fails when the shortcut is registered already or cannot be taken (another program holds it:
  // then with `shortcut_taken_error`).
  [[nodiscard]] virtual std::expected<void, std::string> register_shortcut(const Shortcut& shortcut,
                                                                           ShortcutHandler handler) = 0;
};

// The shortcuts of this desktop: X11 key grabs on the default display, with handler calls passed
// through `run_on_main`. Without an X display (a Wayland-only session) every registration fails,
// and this is logged once.
std::shared_ptr<GlobalShortcuts> system_global_shortcuts(RunOnMain run_on_main);

}  // namespace corva::platform
