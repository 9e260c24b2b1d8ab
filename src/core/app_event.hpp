/*
 * Wraps one of several small payload structs in a std::variant, so that a single type can carry
 * every kind of event. A payload converts to AppEvent by itself; the receiver tests the kind with
 * is, or fetches the payload with get, before it reads any fields.
 */
#pragma once
// The application events carried by the event bus to the coordinator's event loop.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corva::core {

enum class HotkeyEvent { Start, Stop };

struct AppEvent {
  struct Hotkey {
    HotkeyEvent event;
  };
  struct RecordingStarted {};
  struct RecordingEnded {};
  struct TranscriptionComplete {
    std::string text;
  };
  struct TranscriptionCompletedDetailed {
    std::string text;
    std::vector<float> values;
  };
  struct Error {
    std::string text;
  };
  struct StateChanged {
    std::string state;
  };
  struct SettingsChanged {};
  struct NonCriticalError {
    std::string title;
    std::string detail;
  };
  struct CriticalError {
    std::string title;
    std::string detail;
  };
  struct RecordingCancelled {};
  struct CursorPosition {
    std::int32_t x;
    std::int32_t y;
  };

  using Variant = std::variant<Hotkey, RecordingStarted, RecordingEnded, TranscriptionComplete,
                               TranscriptionCompletedDetailed, Error, StateChanged, SettingsChanged, NonCriticalError,
                               CriticalError, RecordingCancelled, CursorPosition>;

  // Accepts just the arguments Variant can be built from, so a payload such as
  // AppEvent::SettingsChanged{} can be passed where an AppEvent is expected.
  template <class V>
  requires std::is_constructible_v<Variant, V&&> AppEvent(V&& v)
      : value(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
  // Null when another kind is held. The pointer refers into this object, so it must not outlive
  // the event.
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value);
  }

  // The variant's name ("Hotkey", "RecordingCancelled", ...).
  std::string_view name() const;

  Variant value;
};

}  // namespace corva::core
