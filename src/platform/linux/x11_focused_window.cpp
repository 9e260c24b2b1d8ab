// The focused window on an X11 desktop: the window manager's _NET_ACTIVE_WINDOW, or the X input
// focus when no window manager names one, walked up to the first window that carries WM_CLASS
// (the focus may sit on a child of the program's top-level window).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/focused_window.hpp"
#include "platform/linux/x11_error_trap.hpp"

namespace corva::platform {
namespace {

// Bounds the walk in describe(), where each level costs round trips to the server.
constexpr int kMaxAncestors = 32;

std::optional<Window> active_window(Display* display) {
  // True only looks the atom up: if it does not exist, no window manager can have set the
  // property.
  Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
  if (property == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Window> window;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    // Xlib returns format 32 items as unsigned longs, even where those are 64 bits wide, so the
    // data is read as a Window and not as a 32-bit integer.
    if (type == XA_WINDOW && format == 32 && count == 1) window = *reinterpret_cast<Window*>(data);
    XFree(data);
  }
  // A property holding None means no active window; it counts as missing, so focused_window()
  // falls back to the input focus.
  if (window && *window == None) window.reset();
  return window;
}

std::optional<Window> input_focus(Display* display) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // PointerRoot means that the focus follows the pointer and is no window id; the root window
  // belongs to no program.
  if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(display)) return std::nullopt;
  return focus;
}

std::optional<Window> parent_of(Display* display, Window window) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
  // Xlib allocates the child list although only the parent is wanted.
  if (children) XFree(children);
  if (parent == None || parent == root) return std::nullopt;
  return parent;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME, converted to UTF-8. An empty string
// means that neither gave a title.
std::string window_title(Display* display, Window window) {
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length is in 32-bit units, so at most 4096 * 4 = 16384 bytes of the title are read.
  if (XGetWindowProperty(display, window, net_wm_name, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (type == utf8 && format == 8) title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  if (!title.empty()) return title;
  XTextProperty name{};
  if (XGetWMName(display, window, &name) && name.value) {
    char** list = nullptr;
    int pieces = 0;
    // A positive result counts characters that could not be converted, so a partly converted title
    // is still used; negative values are failures.
    if (Xutf8TextPropertyToTextList(display, &name, &list, &pieces) >= Success && list) {
      if (pieces > 0 && list[0]) title = list[0];
      XFreeStringList(list);
    }
    XFree(name.value);
  }
  return title;
}

// The title comes from the ancestor that carries WM_CLASS, not from the focused child where the
// walk began.
std::optional<FocusedWindow> describe(Display* display, Window window) {
  for (int depth = 0; depth < kMaxAncestors; ++depth) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
      FocusedWindow focused{window_title(display, window), hint.res_name ? hint.res_name : "",
                            hint.res_class ? hint.res_class : ""};
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      return focused;
    }
    auto parent = parent_of(display, window);
    if (!parent) return std::nullopt;
    window = *parent;
  }
  return std::nullopt;
}

// Each call opens and closes its own connection, so calls share no state.
class X11FocusedWindowSource final : public FocusedWindowSource {
 public:
  std::optional<FocusedWindow> focused_window() override {
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<FocusedWindow> focused;
    {
      // The trap has a scope of its own because its destructor still syncs the display, which must
      // happen before XCloseDisplay.
      x11::ErrorTrap trap(display);  // the window may be gone by the time it is asked
      auto window = active_window(display);
      if (!window) window = input_focus(display);
      if (window) focused = describe(display, *window);
      // An error in any request discards the whole answer, since its fields may be incomplete.
      if (trap.sync() != Success) focused.reset();
    }
    XCloseDisplay(display);
    return focused;
  }
};

}  // namespace

std::shared_ptr<FocusedWindowSource> system_focused_window_source() {
  static const auto source = std::make_shared<X11FocusedWindowSource>();
  return source;
}

}  // namespace corva::platform
