#pragma once
// The mouse location and the main screen, in points with the origin at the bottom left of the
// main screen (y grows upwards).

#include <memory>
#include <optional>

namespace corva::platform {

struct ScreenPoint {
  double x = 0.0;
  double y = 0.0;
};

class CursorScreen {
 public:
  virtual ~CursorScreen() = default;
  virtual ScreenPoint mouse_location() = 0;
  // Height of the main screen's frame; empty when there is no main screen.
  [[nodiscard]] virtual std::optional<double> main_screen_height() = 0;
};

std::shared_ptr<CursorScreen> system_cursor_screen();

}  // namespace corva::platform
