#pragma once
// Synthetic keyboard events. Keys are named by their X keysym values; each form maps them to
// key codes of its own desktop.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace corva::platform {

enum class Key : std::uint32_t {
  Control = 0xffe3,  // Control_L
  Shift = 0xffe1,    // Shift_L
  Insert = 0xff63,
  V = 0x0076,
};

class KeyEventSource {
 public:
  virtual ~KeyEventSource() = default;
  // Posts one key event. An event that cannot be created is skipped without a message.
  virtual void post_key(Key key, bool key_down) = 0;
  // Presses `key` with `modifiers` held (pressed in order, let go in reverse order). Fails when
  // the desktop did not take the keys; the default posts them one by one and cannot tell.
  [[nodiscard]] virtual std::expected<void, std::string> post_chord(std::span<const Key> modifiers, Key key);
  // Types `text` (UTF-8) as key presses. Characters the keymap lacks are put on a spare key
  // code for the moment and the keymap is put back afterwards. Fails before typing anything
  // when a character cannot be typed at all.
  [[nodiscard]] virtual std::expected<void, std::string> type_text(std::string_view text) = 0;
};

// Whether this process may send keys through a desktop's way, as the user would be told: granted,
// not yet asked (the desktop asks at the first use), refused by the user, or no way offered.
enum class KeyAccess { Granted, NotAsked, Refused, NotOffered };

class KeyEventPoster {
 public:
  virtual ~KeyEventPoster() = default;
  // A source of synthetic events; nullptr when none can be created.
  virtual std::unique_ptr<KeyEventSource> create_source() = 0;
  // How the keys reach the desktop, for the log ("XTest").
  virtual std::string_view way_name() const { return "XTest"; }
  virtual KeyAccess key_access() const { return KeyAccess::Granted; }
  // Asks the desktop now where it asks the user (again after a refusal); answers the access then.
  virtual KeyAccess ask_key_access() { return key_access(); }
  // False when no source can be made now or later (no way offered, or the user refused it).
  bool may_post_events() const {
    const KeyAccess access = key_access();
    return access == KeyAccess::Granted || access == KeyAccess::NotAsked;
  }
  // Why `create_source` gave none.
  virtual std::string unavailable_reason() const { return "Failed to create X11 event source"; }
};

std::shared_ptr<KeyEventPoster> system_key_event_poster();

}  // namespace corva::platform
