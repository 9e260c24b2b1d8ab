#pragma once
// Synthetic keyboard events. Key codes and flags are those of the Mac keyboard model
// (55 Command, 9 V; flag 0x100000 Command); each form maps them to its own desktop.

#include <cstdint>
#include <memory>

namespace corva::platform {

inline constexpr std::uint16_t kKeyCodeCommand = 55;
inline constexpr std::uint16_t kKeyCodeV = 9;
inline constexpr std::uint64_t kEventFlagCommand = 0x100000;

class KeyEventSource {
 public:
  virtual ~KeyEventSource() = default;
  // Posts one key event. An event that cannot be created is skipped without a message.
  virtual void post_key(std::uint16_t key_code, bool key_down, std::uint64_t flags) = 0;
};

class KeyEventPoster {
 public:
  virtual ~KeyEventPoster() = default;
  // A source of synthetic events; nullptr when none can be created.
  virtual std::unique_ptr<KeyEventSource> create_source() = 0;
};

std::shared_ptr<KeyEventPoster> system_key_event_poster();

}  // namespace corva::platform
