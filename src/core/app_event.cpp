/*
 * Maps an event to its name by using the variant's index into a table, so the names must stand in
 * the order of the variant's alternatives.
 */
#include "core/app_event.hpp"

namespace corva::core {

std::string_view AppEvent::name() const {
  static constexpr std::string_view names[] = {
      "Hotkey",
      "RecordingStarted",
      "RecordingEnded",
      "TranscriptionComplete",
      "TranscriptionCompletedDetailed",
      "Error",
      "StateChanged",
      "SettingsChanged",
      "NonCriticalError",
      "CriticalError",
      "RecordingCancelled",
      "CursorPosition",
  };
  // Catches a missing or extra name, but not two swapped ones.
  static_assert(std::size(names) == std::variant_size_v<Variant>);
  return names[value.index()];
}

}  // namespace corva::core
