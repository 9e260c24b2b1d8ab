#pragma once
// Catches the X protocol errors of a batch of requests on one display instead of letting Xlib's
// default handler end the process. Errors of other displays go to the handler that was there.

#include <X11/Xlib.h>

namespace corva::platform::x11 {

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has handled every request sent so far; the first error's code, or
  // Success (0) when none failed.
  int sync();

 private:
  Display* display_;
  unsigned long first_serial_;
  int error_code_ = Success;
  XErrorHandler previous_;
  friend int trap_handler(Display*, XErrorEvent*);
};

}  // namespace corva::platform::x11
