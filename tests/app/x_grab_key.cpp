// Holds a passive grab of Alt+Space on the root window, as window managers and launchers do, until
// it is ended. Prints "grabbed" once the X server has accepted the grab.

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <initializer_list>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_grab_key: no display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const KeyCode space = XKeysymToKeycode(display, XK_space);
  for (unsigned locks : {0U, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                         static_cast<unsigned>(LockMask | Mod2Mask)})
    XGrabKey(display, space, Mod1Mask | locks, root, False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  std::printf("grabbed\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
