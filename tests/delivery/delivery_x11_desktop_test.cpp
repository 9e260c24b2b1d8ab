// The X11 forms of the pasteboard, key-event, focused-window and cursor seams, against a real X
// display, and smart insertion with each paste method into two real programs: x_paste_target (a
// plain X client that pastes the CLIPBOARD with Ctrl+V or Shift+Insert) and xterm, which pastes
// the PRIMARY selection with Shift+Insert and records its input in raw mode. ctest runs them
// inside a throw-away desktop (scripts/desktop-session); run by hand they are skipped when no
// display is available (DISPLAY unset).

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "delivery/delivery_platform.hpp"
#include "delivery/smart_insertion.hpp"
#include "platform/cursor_screen.hpp"
#include "platform/focused_window.hpp"
#include "platform/key_events.hpp"
#include "platform/pasteboard.hpp"
#include "support/desktop_child.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's None would hide PasteMethod::None.
#undef None
constexpr XID kNone = 0L;

extern char** environ;

namespace corva::platform {
namespace {

using namespace std::chrono_literals;

bool has_display() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

bool has_xclip() { return std::system("command -v xclip >/dev/null 2>&1") == 0; }

std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 256> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    ::pclose(pipe);
  }
  return output;
}

class X11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "no X display";
  }
};

TEST_F(X11DesktopTest, ClipboardIsServedToOtherProgramsAndReadFromThem) {
  auto handle = system_pasteboard()->open();
  ASSERT_TRUE(handle.has_value()) << handle.error();
  ASSERT_TRUE((*handle)->write_text("dictated \xc3\xa9 text").has_value());
  EXPECT_EQ((*handle)->read_text(), "dictated \xc3\xa9 text");
  if (!has_xclip()) GTEST_SKIP() << "xclip not installed";
  EXPECT_EQ(run("xclip -selection clipboard -o"), "dictated \xc3\xa9 text");

  run("printf 'from another program' | xclip -selection clipboard -i >/dev/null 2>&1");
  // xclip takes the selection from a child process of its own, shortly after it returns.
  std::expected<std::string, std::string> read;
  for (int i = 0; i < 200; ++i) {
    read = (*handle)->read_text();
    if (read == "from another program") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(read, "from another program");
}

TEST_F(X11DesktopTest, KeyEventSourceAndScreen) {
  auto source = system_key_event_poster()->create_source();
  ASSERT_NE(source, nullptr);
  source->post_key(Key::Control, true);
  source->post_key(Key::Control, false);
  auto height = system_cursor_screen()->main_screen_height();
  ASSERT_TRUE(height.has_value());
  EXPECT_GT(*height, 0.0);
  ScreenPoint location = system_cursor_screen()->mouse_location();
  EXPECT_GE(location.y, 0.0);
  EXPECT_LE(location.y, *height);
}

using testing::Child;
using testing::eventually;

std::string selection_text(const char* selection) {
  return run(std::string("xclip -selection ") + selection + " -o 2>/dev/null");
}

// A viewable top-level window whose WM_CLASS class is `class_name`, or kNone.
Window find_window(Display* display, const std::string& class_name) {
  Window root = kNone, parent = kNone, found = kNone;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return kNone;
  for (unsigned int i = 0; i < count && found == kNone; ++i) {
    XWindowAttributes attributes{};
    XClassHint hint{};
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (XGetClassHint(display, children[i], &hint)) {
      if (hint.res_class && class_name == hint.res_class) found = children[i];
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
  }
  if (children) XFree(children);
  return found;
}

enum class Target { PasteTarget, XTerm };

// One receiving program, started and holding the input focus; `received()` is what reached it.
class Receiver {
 public:
  Receiver(Target target, const std::filesystem::path& folder)
      : out_(folder / "received.txt"), ready_(folder / "ready") {
    if (target == Target::PasteTarget) {
      child_ = std::make_unique<Child>(std::vector<std::string>{CORVA_X_PASTE_TARGET, out_.string()});
      ready_ = out_.string() + ".ready";
    } else {
      // Raw mode: every byte the terminal sends reaches the file at once, control characters too.
      child_ = std::make_unique<Child>(std::vector<std::string>{"xterm", "-u8", "-geometry", "80x24", "-e", "sh", "-c",
                                                                "stty raw -echo && : > \"$1\" && exec cat > \"$2\"",
                                                                "sh", ready_.string(), out_.string()});
      class_name_ = "XTerm";
    }
  }

  // Started, ready and focused.
  bool ready(Display* display) {
    if (!child_->started() || !eventually([&] { return std::filesystem::exists(ready_); })) return false;
    if (class_name_.empty()) return true;  // x_paste_target takes the focus itself
    Window window = kNone;
    if (!eventually([&] { return (window = find_window(display, class_name_)) != kNone; })) return false;
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    return true;
  }

  std::string received() const { return corva::testing::read_file(out_); }

 private:
  std::filesystem::path out_;
  std::filesystem::path ready_;
  std::string class_name_;
  std::unique_ptr<Child> child_;
};

// Sleeps for real and moves a manual clock by as much: the paste's waits pass in real time, so the
// receiving program has the time it needs, while the paste's time limits count only those waits and
// not the stalls of a machine busy with other tests.
class CountingSleeper final : public util::Sleeper {
 public:
  std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::this_thread::sleep_for(duration);
    clock->advance(duration);
  }
};

// The desktop as it is, with time counted by the sleeps alone.
delivery::DeliveryPlatform platform_counting_sleeps() {
  delivery::DeliveryPlatform platform = delivery::system_delivery_platform();
  auto sleeper = std::make_shared<CountingSleeper>();
  platform.clock = sleeper->clock;
  platform.sleeper = sleeper;
  return platform;
}

constexpr std::string_view kDictated = "Gr\u00fc\u00dfe, \u6771\u4eac ";

class X11PasteTest : public X11DesktopTest {
 protected:
  void SetUp() override {
    X11DesktopTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(has_xclip()) << "xclip is needed to read the selections from outside";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  Display* display_ = nullptr;
};

TEST_F(X11PasteTest, EachPasteMethodDeliversIntoAPlainClientAndATerminal) {
  using core::PasteMethod;
  using delivery::InsertionTier;
  struct Case {
    PasteMethod method;
    Target target;
    InsertionTier tier;
    std::string received;  // what the program got
  };
  const std::string dictated(kDictated);
  const Case cases[] = {
      {PasteMethod::Smart, Target::PasteTarget, InsertionTier::ClipboardTransient, dictated},
      {PasteMethod::CtrlV, Target::PasteTarget, InsertionTier::ClipboardTransient, dictated},
      {PasteMethod::ShiftInsert, Target::PasteTarget, InsertionTier::ClipboardTransient, dictated},
      {PasteMethod::NativeInjection, Target::PasteTarget, InsertionTier::ClipboardTransient, dictated},
      {PasteMethod::Direct, Target::PasteTarget, InsertionTier::DirectInjection, dictated},
      {PasteMethod::None, Target::PasteTarget, InsertionTier::CopyOnly, ""},
      {PasteMethod::Smart, Target::XTerm, InsertionTier::ClipboardTransient, dictated},
      {PasteMethod::CtrlV, Target::XTerm, InsertionTier::ClipboardTransient, "\x16"},  // a terminal's ^V
      {PasteMethod::ShiftInsert, Target::XTerm, InsertionTier::ClipboardTransient, dictated},
      {PasteMethod::NativeInjection, Target::XTerm, InsertionTier::ClipboardTransient, dictated},
      {PasteMethod::Direct, Target::XTerm, InsertionTier::DirectInjection, dictated},
      {PasteMethod::None, Target::XTerm, InsertionTier::CopyOnly, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(core::debug_name(c.method)) +
                 (c.target == Target::XTerm ? " into xterm" : " into x_paste_target"));
    corva::testing::TempDir folder;
    Receiver receiver(c.target, folder.path());
    ASSERT_TRUE(receiver.ready(display_));
    if (c.target == Target::XTerm) {
      auto focused = system_focused_window_source()->focused_window();
      ASSERT_TRUE(focused.has_value());
      EXPECT_EQ(focused->class_name, "XTerm");
    }
    auto clipboard = system_pasteboard()->open();
    auto primary = system_primary_selection()->open();
    ASSERT_TRUE(clipboard && primary);
    ASSERT_TRUE((*clipboard)->write_text("before on the clipboard").has_value());
    ASSERT_TRUE((*primary)->write_text("before in the selection").has_value());

    delivery::SmartInsertService service(platform_counting_sleeps());
    EXPECT_EQ(service.insert_text_with_method(kDictated, c.method, false), c.tier);

    if (!c.received.empty()) {
      EXPECT_TRUE(eventually([&] { return receiver.received().size() >= c.received.size(); }));
    }
    EXPECT_EQ(receiver.received(), c.received);
    const bool transient = c.tier == InsertionTier::ClipboardTransient;
    const bool copied = c.tier == InsertionTier::CopyOnly;
    EXPECT_EQ(selection_text("clipboard"), copied ? dictated : "before on the clipboard");
    EXPECT_EQ(selection_text("primary"), "before in the selection") << (transient ? "put back" : "untouched");
  }
}

std::vector<KeySym> keymap(Display* display) {
  int min = 0, max = 0, per_code = 0;
  XDisplayKeycodes(display, &min, &max);
  KeySym* table = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per_code);
  std::vector<KeySym> symbols(table, table + static_cast<std::ptrdiff_t>(max - min + 1) * per_code);
  XFree(table);
  return symbols;
}

TEST_F(X11PasteTest, TypingCharactersTheKeymapLacksLeavesTheKeymapAsItWas) {
  const std::vector<KeySym> before = keymap(display_);
  ASSERT_FALSE(before.empty());
  auto source = system_key_event_poster()->create_source();
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->type_text("\u00e9\u6771").has_value());
  EXPECT_EQ(keymap(display_), before);
}

}  // namespace
}  // namespace corva::platform
