// A small X client for desktop runs: a window that takes the input focus and appends to a file
// every text pasted into it (Ctrl+V and Shift+Insert fetch the CLIPBOARD as UTF-8, as GTK and Qt
// programs do) or typed into it (as UTF-8, Unicode keysyms included). It writes "ready" to the
// file's side ".ready" once it holds the focus.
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

void append_utf8(std::string& out, unsigned long c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// The key's symbol in the server's keymap as it is now (Xlib's own copy is refreshed only on
// its next look-up, and a typing program may have bound the key for a moment only).
KeySym current_keysym(Display* display, const XKeyEvent& key) {
  int per_code = 0;
  KeySym* row = XGetKeyboardMapping(display, static_cast<KeyCode>(key.keycode), 1, &per_code);
  if (row == nullptr) return NoSymbol;
  const bool shifted = (key.state & ShiftMask) != 0 && per_code > 1 && row[1] != NoSymbol;
  const KeySym symbol = row[shifted ? 1 : 0];
  XFree(row);
  return symbol;
}

// The text of a typed key: Latin-1 keysyms are their code point, Unicode keysyms carry theirs.
std::string typed_text(KeySym keysym, const char* buffer, int length) {
  std::string text;
  if (keysym >= 0x20 && keysym <= 0xff && keysym != 0x7f) {
    append_utf8(text, keysym);
  } else if ((keysym & 0xff000000UL) == 0x01000000UL) {
    append_utf8(text, keysym & 0x00ffffffUL);
  } else if (length > 0) {
    text.assign(buffer, static_cast<std::size_t>(length));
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
  XClassHint class_hint{const_cast<char*>("x_paste_target"), const_cast<char*>("XPasteTarget")};
  XSetClassHint(display, window, &class_hint);
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask | FocusChangeMask);
  XMapRaised(display, window);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom slot = XInternAtom(display, "CORVA_PASTE", False);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
    } else if (event.type == MapNotify) {
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
    } else if (event.type == FocusIn) {
      append(out + ".ready", "ready\n");
    } else if (event.type == KeyPress) {
      char buffer[32];
      KeySym keysym = NoSymbol;
      const int length = XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
      const bool control = (event.xkey.state & ControlMask) != 0;
      const bool shift = (event.xkey.state & ShiftMask) != 0;
      if ((control && (keysym == XK_v || keysym == XK_V)) || (shift && !control && keysym == XK_Insert)) {
        XConvertSelection(display, clipboard, utf8, slot, window, event.xkey.time);
      } else if (!control) {
        append(out, typed_text(current_keysym(display, event.xkey), buffer, length));
      }
    } else if (event.type == SelectionNotify && event.xselection.property != None) {
      append(out, read_property(display, window, event.xselection.property));
    }
  }
}
