// A small X client for desktop runs: a window that takes the input focus and appends to a file
// every text pasted into it (Ctrl+V fetches the CLIPBOARD as UTF-8) or typed into it. It writes
// "ready" to the file's side ".ready" once it holds the focus.
//   x_paste_target OUT.txt
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

void append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

std::string read_property(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count,
                         &remaining, &data) == Success &&
      data != nullptr) {
    if (format == 8) text.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x_paste_target OUT.txt\n");
    return 2;
  }
  const std::string out = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_paste_target: cannot open the display\n");
    return 1;
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 200, 0, 0, 0xffffff);
  XStoreName(display, window, "corva-paste-target");
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask | FocusChangeMask);
  XMapRaised(display, window);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom slot = XInternAtom(display, "CORVA_PASTE", False);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) {
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
    } else if (event.type == FocusIn) {
      append(out + ".ready", "ready\n");
    } else if (event.type == KeyPress) {
      char buffer[32];
      KeySym keysym = NoSymbol;
      const int length = XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
      if ((event.xkey.state & ControlMask) != 0) {
        if (keysym == XK_v || keysym == XK_V)
          XConvertSelection(display, clipboard, utf8, slot, window, event.xkey.time);
      } else if (length > 0) {
        append(out, std::string(buffer, static_cast<std::size_t>(length)));
      }
    } else if (event.type == SelectionNotify && event.xselection.property != None) {
      append(out, read_property(display, window, event.xselection.property));
    }
  }
}
