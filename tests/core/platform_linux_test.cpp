// This system's forms behind the core operations, where this machine allows them.

#include <gtest/gtest.h>

#include "core/audio_mute.hpp"
#include "core/notifications.hpp"
#include "core/permissions.hpp"
#include "support/scoped_env.hpp"
#include "util/log.hpp"

namespace corva::core {
namespace {

using corva::testing::ScopedEnv;

// DISPLAY is removed first, because the accessibility answer depends on it: with a display set,
// the two accessibility expectations could fail on a desktop machine. The health check lists just
// the permissions that are missing, so the granted microphone does not appear in it.
TEST(SystemForms, MicrophoneIsAuthorisedAndAccessibilityNeedsADisplay) {
  ScopedEnv display("DISPLAY", std::nullopt);
  EXPECT_TRUE(permissions::check_microphone_permission());
  EXPECT_TRUE(permissions::request_microphone_permission());
  EXPECT_FALSE(permissions::check_accessibility_permission());
  EXPECT_EQ(PermissionsManager::health_check(), std::vector<std::string>{"Accessibility"});
}

TEST(SystemForms, MicrophonePaneAndApplicationsFolderDoNotExistHere) {
  const auto mic = permissions::open_microphone_preferences();
  const auto folder = permissions::open_applications_folder();
  // These stop the test on an unexpected success, since the lines below read error(), which only a
  // failed result holds.
  ASSERT_FALSE(mic);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(mic.error().display().starts_with("Platform error: Failed to open System Preferences: "))
      << mic.error().display();
  EXPECT_TRUE(folder.error().display().starts_with("Platform error: Failed to open /Applications folder: "))
      << folder.error().display();
}

TEST(SystemForms, MuteWithoutASoundServerFailsWithPlatformErrors) {
  // The socket path does not exist, so pactl fails here and the machine's real output is not muted
  // by the test.
  ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/corva-test/pulse");
  AudioMuteManager manager(audio_mute::system_output_mute(), std::nullopt);
  const auto muted = manager.mute();
  ASSERT_FALSE(muted);
  EXPECT_TRUE(muted.error().display().starts_with("Platform error: pactl failed: ")) << muted.error().display();
  // A mute that failed must not be recorded as done.
  EXPECT_FALSE(manager.is_muted());
  manager.ensure_unmuted();  // nothing recorded: returns quietly
}

TEST(SystemForms, NotificationWithoutANotificationServiceFails) {
  // The bus address leads nowhere and the display is gone, so both notifications fail even when
  // the tests run inside a desktop session.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corva-test/bus");
  ScopedEnv display("DISPLAY", std::nullopt);
  const auto first = notifications::notify("Corvane", "message");
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().starts_with("macOS notification ")) << first.error();
  EXPECT_EQ(notifications::show_notification("Corvane", "again").has_value(), false);
}

}  // namespace
}  // namespace corva::core
