#pragma once
// Synthetic keyboard events. Keys are named by their X keysym values; each form maps them to
// key codes of its own desktop.

#include <cstdint>
#include <expected>
#include <memory>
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
  // Types `text` (UTF-8) as key presses. Characters the keymap lacks are put on a spare key
  // code for the moment and the keymap is put back afterwards. Fails before typing anything
  // when a character cannot be typed at all.
  [[nodiscard]] virtual std::expected<void, std::string> type_text(std::string_view text) = 0;
};

class KeyEventPoster {
 public:
  virtual ~KeyEventPoster() = default;
  // A source of synthetic events; nullptr when none can be created.
  virtual std::unique_ptr<KeyEventSource> create_source() = 0;
};

std::shared_ptr<KeyEventPoster> system_key_event_poster();

}  // namespace corva::platform
