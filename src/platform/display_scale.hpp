#pragma once
// The desktop's scale between device pixels (what the X server reports) and the logical pixels
// that windows are placed in. The GTK shell keeps it current; readers on any thread.

#include "platform/cursor_screen.hpp"

namespace corva::platform {

// 1 until the shell has set it; values below 1 count as 1.
double display_scale();
void set_display_scale(double scale);

// A device-pixel point in logical pixels.
ScreenPoint device_to_logical(ScreenPoint device, double scale);
double device_to_logical(double device, double scale);

}  // namespace corva::platform
