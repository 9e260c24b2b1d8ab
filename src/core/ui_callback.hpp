#pragma once
// The process-wide UI-state hook. The shell registers its handler once; every UI state the core
// reports goes through notify_ui_state, synchronously on the reporting thread.

#include <functional>
#include <memory>
#include <string_view>

namespace corva::core::ui_callback {

using UiStateCallback = std::function<void(std::string_view state)>;

// Stores the callback when none is stored yet; a later one is discarded silently.
void set_ui_state_callback(UiStateCallback callback);

// Calls the stored callback with `state`, or logs at debug level when none is stored.
void notify_ui_state(std::string_view state);

// Tests only: empties the slot.
void reset_for_tests();

}  // namespace corva::core::ui_callback
