#include "platform/linux/x11_error_trap.hpp"

#include <atomic>
#include <mutex>

namespace corva::platform::x11 {
namespace {

// One trap at a time in the process: Xlib's error handler is process-wide.
std::mutex& trap_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::atomic<ErrorTrap*> active_trap{nullptr};

}  // namespace

int trap_handler(Display* display, XErrorEvent* event) {
  ErrorTrap* trap = active_trap.load(std::memory_order_acquire);
  if (trap && display == trap->display_ && event->serial >= trap->first_serial_) {
    if (trap->error_code_ == Success) trap->error_code_ = event->error_code;
    return 0;
  }
  if (trap && trap->previous_) return trap->previous_(display, event);
  return 0;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
  trap_mutex().lock();
  XSync(display_, False);  // errors of earlier requests are not ours
  first_serial_ = NextRequest(display_);
  previous_ = XSetErrorHandler(trap_handler);
  active_trap.store(this, std::memory_order_release);
}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  active_trap.store(nullptr, std::memory_order_release);
  XSetErrorHandler(previous_);
  trap_mutex().unlock();
}

int ErrorTrap::sync() {
  XSync(display_, False);
  return error_code_;
}

}  // namespace corva::platform::x11
