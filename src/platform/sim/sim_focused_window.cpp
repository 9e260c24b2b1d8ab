/*
 * Answers focused-window queries with a copy of the stored window, and counts each query under the
 * same lock, even when the answer is empty.
 */
#include "platform/sim/sim_focused_window.hpp"

namespace corva::platform {

std::optional<FocusedWindow> SimFocusedWindowSource::focused_window() {
  std::lock_guard lock(mutex_);
  ++queries_;
  return window_;
}

void SimFocusedWindowSource::set(std::optional<FocusedWindow> window) {
  std::lock_guard lock(mutex_);
  window_ = std::move(window);
}

int SimFocusedWindowSource::queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

}  // namespace corva::platform
