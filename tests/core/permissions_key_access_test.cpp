// Where the desktop decides whether keys may be sent (Wayland): the health check's list carries the
// keyboard's state, and the Accessibility request asks the desktop.

#include <gtest/gtest.h>

#include "core/permissions.hpp"
#include "permissions_fixture.hpp"

namespace corva::core {
namespace {

using platform::KeyAccess;
using testing::PermissionsFixture;

// A way of sending keys whose state the test sets, and which turns into `answer` when asked.
class ScriptedKeys final : public platform::KeyEventPoster {
 public:
  std::unique_ptr<platform::KeyEventSource> create_source() override { return nullptr; }
  std::string_view way_name() const override { return "the test's keyboard"; }
  std::string unavailable_reason() const override { return "the test's reason"; }
  KeyAccess key_access() const override { return state; }
  KeyAccess ask_key_access() override {
    ++asked;
    state = answer;
    return state;
  }

  KeyAccess state = KeyAccess::NotAsked;
  KeyAccess answer = KeyAccess::Granted;
  int asked = 0;
};

struct WaylandKeys : PermissionsFixture {
  WaylandKeys() {
    microphone.set_statuses({3});
    platform.key_events = &keys;
  }
  ScriptedKeys keys;
};

TEST(KeyAccessState, TheListEndsWithTheKeyboardsStateWhichIsNoMissingItem) {
  struct Case {
    KeyAccess state;
    bool trusted;  // what the session's trust probe answers in that state
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {KeyAccess::Granted, true, {"KeyAccess:granted"}},
      {KeyAccess::NotAsked, true, {"KeyAccess:not_asked"}},
      {KeyAccess::Refused, false, {"Accessibility", "KeyAccess:refused"}},
      {KeyAccess::NotOffered, false, {"Accessibility", "KeyAccess:not_offered"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.back());
    WaylandKeys f;
    f.keys.state = c.state;
    f.accessibility.set_trusted(c.trusted);
    EXPECT_EQ(PermissionsManager::health_check(f.platform), c.list);
    f.microphone.set_statuses({3});
    EXPECT_EQ(PermissionsManager::quiet_check(f.platform), c.list);
    std::vector<std::string> missing(c.list.begin(), c.list.end() - 1);
    EXPECT_EQ(missing_items(c.list), missing);
  }
  // On X11 the list has no state.
  PermissionsFixture x11;
  x11.accessibility.set_trusted(true);
  x11.microphone.set_statuses({3});
  EXPECT_TRUE(PermissionsManager::health_check(x11.platform).empty());
}

TEST(KeyAccessState, TheRequestAsksTheDesktopUnlessGrantedAndSaysWhatItAnswered) {
  struct Case {
    std::string name;
    KeyAccess before, answer;
    int asked;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"granted already", KeyAccess::Granted, KeyAccess::Refused, 0, ""},
      {"allowed at the request", KeyAccess::NotAsked, KeyAccess::Granted, 1, ""},
      {"refused at the request", KeyAccess::NotAsked, KeyAccess::Refused, 1,
       "Platform error: The desktop refused to let Corvane send keys; dictated text stays on the clipboard for a "
       "manual paste."},
      {"asked again after a refusal", KeyAccess::Refused, KeyAccess::Granted, 1, ""},
      {"no answer", KeyAccess::NotAsked, KeyAccess::NotAsked, 1,
       "Platform error: The desktop did not answer the request to send keys: the test's reason"},
      {"no way offered", KeyAccess::NotOffered, KeyAccess::NotOffered, 1,
       "Platform error: This desktop offers no way to send keys: the test's reason"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaylandKeys f;
    f.keys.state = c.before;
    f.keys.answer = c.answer;
    // The trust probes are not what decides here: they would answer "trusted" while not yet asked.
    f.accessibility.set_trusted(true);
    const auto requested = PermissionsManager::request_accessibility_permission(f.platform);
    EXPECT_EQ(f.keys.asked, c.asked);
    if (c.error.empty()) {
      EXPECT_TRUE(requested.has_value());
    } else {
      ASSERT_FALSE(requested.has_value());
      EXPECT_EQ(requested.error().display(), c.error);
    }
    EXPECT_EQ(f.elapsed_sleep(), std::chrono::nanoseconds::zero());  // no polling: the desktop answered
  }
}

}  // namespace
}  // namespace corva::core
