// Synthetic key events on an X11 desktop through XTest. The Mac key codes are mapped here, and
// only here: Command becomes Control, so the paste keystroke Cmd+V becomes Ctrl+V. XTest derives
// the modifier state from the keys it holds down, so the flag word needs no translation.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/key_events.hpp"

namespace corva::platform {
namespace {

KeySym linux_keysym_for(std::uint16_t mac_key_code) {
  switch (mac_key_code) {
    case kKeyCodeCommand: return XK_Control_L;
    case kKeyCodeV: return XK_v;
    default: return NoSymbol;
  }
}

class XTestKeyEventSource final : public KeyEventSource {
 public:
  explicit XTestKeyEventSource(Display* display) : display_(display) {}
  ~XTestKeyEventSource() override { XCloseDisplay(display_); }

  void post_key(std::uint16_t key_code, bool key_down, std::uint64_t /*flags*/) override {
    KeySym symbol = linux_keysym_for(key_code);
    if (symbol == NoSymbol) return;
    KeyCode code = XKeysymToKeycode(display_, symbol);
    if (code == 0) return;
    XTestFakeKeyEvent(display_, code, key_down ? True : False, CurrentTime);
    XFlush(display_);
  }

 private:
  Display* display_;
};

class XTestKeyEventPoster final : public KeyEventPoster {
 public:
  std::unique_ptr<KeyEventSource> create_source() override {
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
      XCloseDisplay(display);
      return nullptr;
    }
    return std::make_unique<XTestKeyEventSource>(display);
  }
};

}  // namespace

std::shared_ptr<KeyEventPoster> system_key_event_poster() {
  static const auto poster = std::make_shared<XTestKeyEventPoster>();
  return poster;
}

}  // namespace corva::platform
