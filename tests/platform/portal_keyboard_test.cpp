// The RemoteDesktop portal's keyboard against a portal of the test's own: the session asked for at
// the first use and kept, a refusal kept against the pastes but not against the user's own ask.

#include <gtest/gtest.h>

#include "platform/wayland/portal_keyboard.hpp"
#include "support/fake_remote_desktop_portal.hpp"

namespace corva::platform::wayland {
namespace {

using corva::testing::FakeRemoteDesktopPortal;

const Key kCtrl[] = {Key::Control};

TEST(PortalKeyboard, OneSessionAskedAtTheFirstUseCarriesEveryPaste) {
  FakeRemoteDesktopPortal portal;
  EXPECT_TRUE(portal_offers_keyboard(portal.client_bus()));
  auto keyboard = std::make_shared<PortalKeyboard>(portal.client_bus());
  EXPECT_EQ(keyboard->key_access(), KeyAccess::NotAsked);
  EXPECT_TRUE(keyboard->may_post_events());
  EXPECT_EQ(portal.sessions_created(), 0);

  for (int paste = 0; paste < 2; ++paste) {
    auto source = keyboard->create_source();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->post_chord(kCtrl, Key::V).has_value());
  }
  EXPECT_EQ(keyboard->key_access(), KeyAccess::Granted);
  EXPECT_EQ(portal.sessions_created(), 1);
  EXPECT_EQ(portal.keys(), (std::vector<int>{29, 47, -47, -29, 29, 47, -47, -29}));
}

TEST(PortalKeyboard, ARefusalIsKeptUntilTheUserAsksAgain) {
  FakeRemoteDesktopPortal portal;
  portal.answer_start(FakeRemoteDesktopPortal::kRefused);
  auto keyboard = std::make_shared<PortalKeyboard>(portal.client_bus());
  EXPECT_EQ(keyboard->create_source(), nullptr);
  EXPECT_EQ(keyboard->key_access(), KeyAccess::Refused);
  EXPECT_FALSE(keyboard->may_post_events());
  EXPECT_EQ(keyboard->unavailable_reason(),
            "the desktop refused this program's request to send keys (RemoteDesktop portal)");
  // The next paste does not ask the user again.
  EXPECT_EQ(keyboard->create_source(), nullptr);
  EXPECT_EQ(portal.sessions_created(), 1);

  // The user asks from the pages: the desktop is asked anew; still refused, then allowed.
  EXPECT_EQ(keyboard->ask_key_access(), KeyAccess::Refused);
  EXPECT_EQ(portal.sessions_created(), 2);
  portal.answer_start(FakeRemoteDesktopPortal::kGranted);
  EXPECT_EQ(keyboard->ask_key_access(), KeyAccess::Granted);
  EXPECT_EQ(keyboard->ask_key_access(), KeyAccess::Granted);
  EXPECT_EQ(portal.sessions_created(), 3) << "a granted session is kept";
  auto source = keyboard->create_source();
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->post_chord(kCtrl, Key::V).has_value());
  EXPECT_EQ(portal.keys(), (std::vector<int>{29, 47, -47, -29}));
}

TEST(PortalKeyboard, ASessionThatEndsWithoutAnAnswerIsAskedForAgainAtTheNextUse) {
  FakeRemoteDesktopPortal portal;
  portal.answer_start(FakeRemoteDesktopPortal::kEnded);
  auto keyboard = std::make_shared<PortalKeyboard>(portal.client_bus());
  EXPECT_EQ(keyboard->create_source(), nullptr);
  EXPECT_EQ(keyboard->key_access(), KeyAccess::NotAsked);
  EXPECT_EQ(keyboard->unavailable_reason(),
            "the RemoteDesktop portal's keyboard could not start: the portal's Start ended with 2");
  portal.answer_start(FakeRemoteDesktopPortal::kGranted);
  EXPECT_NE(keyboard->create_source(), nullptr);
  EXPECT_EQ(portal.sessions_created(), 2);
}

}  // namespace
}  // namespace corva::platform::wayland
