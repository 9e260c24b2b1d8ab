// Smart insertion through the Wayland session's own forms (chosen from what the desktop offers)
// into a GTK client on a real headless desktop: the text arrives whole, and the clipboard holds
// the user's text again afterwards. ctest runs it inside scripts/wayland-session (and fails on a
// skip); elsewhere it is skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "delivery/delivery_platform.hpp"
#include "delivery/smart_insertion.hpp"
#include "support/desktop_child.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace corva::delivery {
namespace {

using testing::Child;
using testing::eventually;

std::string log_text(const util::log::CaptureSink& sink) {
  std::string text;
  for (const auto& record : sink.records()) text += record.message + "\n";
  return text;
}

class WaylandPasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("CORVA_WAYLAND_DESKTOP") == nullptr) GTEST_SKIP() << "not on a test Wayland desktop";
  }

  std::string clipboard() {
    auto handle = platform_.pasteboard->open();
    if (!handle) return "(" + handle.error() + ")";
    return (*handle)->read_text().value_or("(no text)");
  }

  testing::TempDir dir;
  DeliveryPlatform platform_ = system_delivery_platform();
};

TEST_F(WaylandPasteTest, TextArrivesWholeAndTheClipboardIsPutBack) {
  const auto out = dir.path() / "target";
  Child target({"/usr/bin/python3", CORVA_SOURCE_DIR "/tests/desktop/wayland_paste_target.py", out.string()});
  ASSERT_TRUE(target.started());
  // A seat without a keyboard (sway's headless one, until a virtual keyboard comes) sends no focus-in:
  // the activated toplevel then tells.
  ASSERT_TRUE(eventually([&] {
    auto focused = platform_.focused_window->focused_window();
    return testing::read_file(out).find("ready\n") != std::string::npos ||
           (focused && focused->title == "paste target");
  }));
  ASSERT_TRUE((*platform_.pasteboard->open())->write_text("before").has_value());

  SmartInsertService service(platform_);
  util::log::CaptureSink sink;
  EXPECT_EQ(service.insert_text_with_method("Grüße, 東京 ", core::PasteMethod::Smart, false),
            InsertionTier::ClipboardTransient)
      << log_text(sink);
  EXPECT_TRUE(eventually([&] {
    return testing::read_file(out).find("text \"Gr\\u00fc\\u00dfe, \\u6771\\u4eac \"\n") != std::string::npos;
  })) << testing::read_file(out);
  EXPECT_EQ(clipboard(), "before");
}

}  // namespace
}  // namespace corva::delivery
