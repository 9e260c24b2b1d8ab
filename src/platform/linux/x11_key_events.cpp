// Synthetic key events on an X11 desktop through XTest. XTest derives the modifier state from
// the keys it holds down. Text is typed key by key: a character on the keymap is pressed on its
// key (with Shift for the second column); characters the keymap lacks are bound to spare key
// codes (key codes without any symbol) for the moment, typed, and the spare codes are emptied
// again once the focused program has had time to read the changed keymap.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/key_events.hpp"
#include "util/unicode.hpp"

namespace corva::platform {
namespace {

using namespace std::chrono_literals;
// How long a borrowed key code keeps its symbol after the last key press that used it: the
// focused program reads the changed keymap only when it handles the key press, which on a busy
// desktop can take a while.
constexpr auto kRemapSettle = 500ms;

// The keysym of a character: Latin-1 keysyms equal their code point, the rest are Unicode keysyms.
KeySym keysym_for(char32_t c) {
  if (c == U'\n') return XK_Return;  // other control characters, "\r" among them, are skipped
  if (c == U'\t') return XK_Tab;
  if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return NoSymbol;
  if (c < 0x100) return static_cast<KeySym>(c);
  return static_cast<KeySym>(0x01000000 | c);
}

struct KeyPlace {
  KeyCode code = 0;
  bool shift = false;
};

// The core keymap: where each symbol sits on its first two columns, and the spare key codes.
class Keymap {
 public:
  explicit Keymap(Display* display) {
    XDisplayKeycodes(display, &min_, &max_);
    int count = max_ - min_ + 1;
    KeySym* table = XGetKeyboardMapping(display, static_cast<KeyCode>(min_), count, &per_code_);
    if (!table) return;
    for (int i = 0; i < count; ++i) {
      const KeySym* row = table + static_cast<std::ptrdiff_t>(i) * per_code_;
      auto code = static_cast<KeyCode>(min_ + i);
      bool empty = true;
      for (int column = 0; column < per_code_; ++column) empty = empty && row[column] == NoSymbol;
      if (empty) spare_.push_back(code);
      for (int column = 0; column < per_code_ && column < 2; ++column) {
        if (row[column] != NoSymbol) places_.try_emplace(row[column], KeyPlace{code, column == 1});
      }
    }
    XFree(table);
  }

  const KeyPlace* find(KeySym symbol) const {
    auto it = places_.find(symbol);
    return it == places_.end() ? nullptr : &it->second;
  }
  const std::vector<KeyCode>& spare() const { return spare_; }
  int per_code() const { return per_code_; }

 private:
  int min_ = 8, max_ = 255, per_code_ = 0;
  std::map<KeySym, KeyPlace> places_;
  std::vector<KeyCode> spare_;
};

class XTestKeyEventSource final : public KeyEventSource {
 public:
  explicit XTestKeyEventSource(Display* display) : display_(display) {}
  ~XTestKeyEventSource() override { XCloseDisplay(display_); }

  void post_key(Key key, bool key_down) override {
    KeyCode code = XKeysymToKeycode(display_, static_cast<KeySym>(key));
    if (code == 0) return;
    XTestFakeKeyEvent(display_, code, key_down ? True : False, CurrentTime);
    XFlush(display_);
  }

  std::expected<void, std::string> type_text(std::string_view text) override {
    std::vector<KeySym> symbols;
    for (char32_t c : util::to_code_points(text)) {
      if (KeySym symbol = keysym_for(c); symbol != NoSymbol) symbols.push_back(symbol);
    }
    Keymap keymap(display_);
    bool needs_spare = false;
    for (KeySym symbol : symbols) needs_spare = needs_spare || keymap.find(symbol) == nullptr;
    if (needs_spare && keymap.spare().empty()) {
      return std::unexpected(std::string("the keymap has no spare key code for characters it lacks"));
    }
    shift_ = XKeysymToKeycode(display_, XK_Shift_L);
    std::size_t next = 0;
    while (next < symbols.size()) next = type_run(keymap, symbols, next);
    return {};
  }

 private:
  // Types symbols from `start` on until the spare key codes are used up; returns where it stopped.
  std::size_t type_run(const Keymap& keymap, const std::vector<KeySym>& symbols, std::size_t start) {
    std::map<KeySym, KeyCode> borrowed;
    std::size_t i = start;
    for (; i < symbols.size(); ++i) {
      KeyPlace place;
      if (const KeyPlace* found = keymap.find(symbols[i])) {
        place = *found;
      } else if (auto it = borrowed.find(symbols[i]); it != borrowed.end()) {
        place.code = it->second;
      } else if (borrowed.size() < keymap.spare().size()) {
        place.code = keymap.spare()[borrowed.size()];
        borrowed.emplace(symbols[i], place.code);
        bind(place.code, symbols[i], keymap.per_code());
      } else {
        break;
      }
      press(place);
    }
    XSync(display_, False);
    if (!borrowed.empty()) {
      std::this_thread::sleep_for(kRemapSettle);
      for (const auto& [symbol, code] : borrowed) bind(code, NoSymbol, keymap.per_code());
      XSync(display_, False);
    }
    return i;
  }

  void bind(KeyCode code, KeySym symbol, int per_code) {
    std::vector<KeySym> row(static_cast<std::size_t>(per_code), symbol);
    XChangeKeyboardMapping(display_, code, per_code, row.data(), 1);
    XSync(display_, False);
  }

  void press(KeyPlace place) {
    bool shift = place.shift && shift_ != 0;
    if (shift) XTestFakeKeyEvent(display_, shift_, True, CurrentTime);
    XTestFakeKeyEvent(display_, place.code, True, CurrentTime);
    XTestFakeKeyEvent(display_, place.code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, shift_, False, CurrentTime);
    XFlush(display_);
  }

  Display* display_;
  KeyCode shift_ = 0;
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
