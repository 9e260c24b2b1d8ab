// The X11 forms of the pasteboard, key-event and cursor seams, against a real X display.
// ctest runs them inside a throw-away desktop (scripts/desktop-session); run by hand they are skipped
// when no display is available (DISPLAY unset).

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/cursor_screen.hpp"
#include "platform/key_events.hpp"
#include "platform/pasteboard.hpp"

namespace corva::platform {
namespace {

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
  source->post_key(kKeyCodeCommand, true, kEventFlagCommand);
  source->post_key(kKeyCodeCommand, false, 0);
  auto height = system_cursor_screen()->main_screen_height();
  ASSERT_TRUE(height.has_value());
  EXPECT_GT(*height, 0.0);
  ScreenPoint location = system_cursor_screen()->mouse_location();
  EXPECT_GE(location.y, 0.0);
  EXPECT_LE(location.y, *height);
}

}  // namespace
}  // namespace corva::platform
