// A paste through the RemoteDesktop portal's keyboard that the user refused, against a portal of
// the test's own: the text stays on the clipboard and the result is "copied", at this paste and the next.

#include <gtest/gtest.h>

#include "delivery/smart_insertion.hpp"
#include "delivery_sim_fixture.hpp"
#include "platform/wayland/portal_keyboard.hpp"
#include "support/fake_remote_desktop_portal.hpp"

namespace corva::delivery {
namespace {

using corva::testing::FakeRemoteDesktopPortal;
using testing::SimDesktop;

TEST(PortalRefusal, ARefusedPortalLeavesTheTextOnTheClipboardAndReportsItCopied) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "GDBus's worker thread synchronises in GLib, where the thread sanitizer does not see it";
#endif
#endif
  FakeRemoteDesktopPortal portal;
  portal.answer_start(FakeRemoteDesktopPortal::kRefused);
  auto keyboard = std::make_shared<platform::wayland::PortalKeyboard>(portal.client_bus());
  SimDesktop desktop;
  desktop.pasteboard->set_text("previous");
  DeliveryPlatform platform = desktop.platform();
  platform.key_events = keyboard;
  platform.accessibility_permission = [keyboard] { return keyboard->may_post_events(); };
  testing::UiStateRecorder ui;
  SmartInsertService service(platform);

  for (const char* text : {"first ", "second "}) {
    SCOPED_TRACE(text);
    ui.clear();
    EXPECT_EQ(service.insert_text_with_method(text, core::PasteMethod::Smart, false), InsertionTier::CopyOnly);
    EXPECT_EQ(desktop.pasteboard->text(), text);
    EXPECT_EQ(ui.states(), std::vector<std::string>{"copied"});
  }
  EXPECT_EQ(portal.sessions_created(), 1) << "the refusal is not asked again at the next paste";
  EXPECT_TRUE(portal.keys().empty());
}

}  // namespace
}  // namespace corva::delivery
