#pragma once
// Cursor and screen for tests: the location and the main screen's height are set by the test.

#include <mutex>

#include "platform/cursor_screen.hpp"

namespace corva::platform {

class SimCursorScreen final : public CursorScreen {
 public:
  ScreenPoint mouse_location() override;
  [[nodiscard]] std::optional<double> main_screen_height() override;

  void set_mouse_location(ScreenPoint point);
  void set_main_screen_height(std::optional<double> height);

 private:
  std::mutex mutex_;
  ScreenPoint location_;
  std::optional<double> height_ = 1080.0;
};

}  // namespace corva::platform
