#pragma once
// System-wide keyboard shortcuts: parse a hotkey text into a shortcut, register shortcuts with a
// handler, unregister them all. Handlers are called on the main thread with the key state, once
// when the combination goes down and once when its key comes up (held keys do not repeat). A
// command-line action that stands for a whole press without a release arrives as `Toggled`.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corva::platform {

enum class ShortcutState { Pressed, Released, Toggled };

// "Pressed", "Released" or "Toggled".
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

// What a shortcut is for, where a desktop service shows the application's shortcuts by name.
struct ShortcutPurpose {
  std::string id;           // "transcribe"
  std::string description;  // "Start and stop dictation"
};

// Who delivers the registered shortcuts: this program's own key grab (known at once), the
// desktop's shortcut service (which answers later and may bind another trigger or none), or the
// user's own keyboard settings that run this program's command-line actions.
enum class ShortcutDelivery { Grab, Desktop, Commands };

// The desktop's answer for one shortcut: bound with the trigger it shows, or not bound.
struct ShortcutBindingReport {
  std::string id;
  bool bound = false;
  std::string trigger;  // the desktop's own description of the trigger, when bound
  std::string error;    // why it is not bound
};
using ShortcutBindingListener = std::function<void(const ShortcutBindingReport& report)>;

// The ids of the application's two shortcuts, which the command-line actions reach.
inline constexpr std::string_view kPrimaryShortcutId = "transcribe";
inline constexpr std::string_view kCancelShortcutId = "cancel";

// Command-line actions on the running instance that stand for the shortcuts' keys: the primary
// shortcut's press, release and whole press (toggle), and the cancel shortcut's press.
enum class ShortcutAction { Press, Release, Toggle, Cancel };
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
  // As register_shortcut, naming what the shortcut is for.
  [[nodiscard]] virtual std::expected<void, std::string> register_described_shortcut(const Shortcut& shortcut,
                                                                                     const ShortcutPurpose& purpose,
                                                                                     ShortcutHandler handler) {
    (void)purpose;
    return register_shortcut(shortcut, std::move(handler));
  }
  virtual ShortcutDelivery delivery() const { return ShortcutDelivery::Grab; }
  // Receives the desktop's answers and later changes, on the main thread (Desktop delivery only).
  virtual void set_binding_listener(ShortcutBindingListener listener) { (void)listener; }
  // Lines for the desktop's keyboard settings that run the command-line actions for `primary`
  // (Commands delivery, or Desktop delivery that was refused); none where this form has none.
  virtual std::vector<std::string> command_binding_lines(const Shortcut& primary) const {
    (void)primary;
    return {};
  }
  // Hands an action to the shortcut it stands for; false where this form takes no actions or that
  // shortcut is not registered.
  virtual bool deliver_action(ShortcutAction action) {
    (void)action;
    return false;
  }
};

// The shortcuts of an X11 session: X11 key grabs on the default display, with handler calls passed
// through `run_on_main`. Without an X display (a Wayland-only session) every registration fails,
// and this is logged once.
std::shared_ptr<GlobalShortcuts> system_global_shortcuts(RunOnMain run_on_main);

}  // namespace corva::platform
