// Mouse location and screen height on an X11 desktop: the pointer on the root window, turned
// to a bottom-left origin with the default screen's height, both in logical pixels (the X
// server's device pixels over the desktop's scale).

#include <X11/Xlib.h>

#include <mutex>

#include "platform/cursor_screen.hpp"
#include "platform/display_scale.hpp"

namespace corva::platform {
namespace {

class X11CursorScreen final : public CursorScreen {
 public:
  ~X11CursorScreen() override {
    if (display_) XCloseDisplay(display_);
  }

  ScreenPoint mouse_location() override {
    std::lock_guard lock(mutex_);
    Display* display = connection();
    if (!display) return {};
    Window root = DefaultRootWindow(display), root_return = 0, child = 0;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, root, &root_return, &child, &root_x, &root_y, &window_x, &window_y, &mask)) {
      return {};
    }
    const double scale = display_scale();
    const double height = device_to_logical(DisplayHeight(display, DefaultScreen(display)), scale);
    const ScreenPoint pointer = device_to_logical({static_cast<double>(root_x), static_cast<double>(root_y)}, scale);
    return {pointer.x, height - pointer.y};
  }

  std::optional<double> main_screen_height() override {
    std::lock_guard lock(mutex_);
    Display* display = connection();
    if (!display) return std::nullopt;
    return device_to_logical(DisplayHeight(display, DefaultScreen(display)), display_scale());
  }

 private:
  // One connection, opened on first use and kept until the process ends.
  Display* connection() {
    if (!tried_) {
      tried_ = true;
      XInitThreads();
      display_ = XOpenDisplay(nullptr);
    }
    return display_;
  }

  std::mutex mutex_;
  bool tried_ = false;
  Display* display_ = nullptr;
};

}  // namespace

std::shared_ptr<CursorScreen> system_cursor_screen() {
  static const auto screen = std::make_shared<X11CursorScreen>();
  return screen;
}

}  // namespace corva::platform
