/*
 * Holds a cursor position and a main-screen height behind one mutex, so one thread can change
 * either while another reads it; an empty height is returned as empty.
 */
#include "platform/sim/sim_cursor_screen.hpp"

namespace corva::platform {

ScreenPoint SimCursorScreen::mouse_location() {
  std::lock_guard lock(mutex_);
  return location_;
}

std::optional<double> SimCursorScreen::main_screen_height() {
  std::lock_guard lock(mutex_);
  return height_;
}

void SimCursorScreen::set_mouse_location(ScreenPoint point) {
  std::lock_guard lock(mutex_);
  location_ = point;
}

void SimCursorScreen::set_main_screen_height(std::optional<double> height) {
  std::lock_guard lock(mutex_);
  height_ = height;
}

}  // namespace corva::platform
