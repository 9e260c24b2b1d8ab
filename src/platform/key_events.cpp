/*
 * Builds a chord from single key events: Control and Shift with V gives Control, Shift, V down,
 * then V, Shift, Control up.
 */
#include "platform/key_events.hpp"

namespace corva::platform {

std::expected<void, std::string> KeyEventSource::post_chord(std::span<const Key> modifiers, Key key) {
  for (Key modifier : modifiers) post_key(modifier, true);
  post_key(key, true);
  post_key(key, false);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) post_key(*it, false);
  return {};
}

}  // namespace corva::platform
