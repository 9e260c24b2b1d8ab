/*
 * Checks which commands the settings helpers pass to the process runner and how failures come
 * back, with a recording runner in place of real processes. The microphone pane and the
 * applications folder are started without waiting, so a bad exit status goes unseen and only a
 * failed start is reported. The Accessibility pane is waited for, because its exit status decides
 * whether a second link is tried. A success logs an "Opened" line, and a failure is returned as a
 * platform error.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "core/permissions.hpp"
#include "permissions_fixture.hpp"

namespace corva::core {
namespace {

using namespace std::chrono_literals;
using permissions::LOG_TARGET;
using testing::PermissionsFixture;
using util::log::Level;
using Argv = std::vector<std::vector<std::string>>;

const std::string MIC_URL = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
const std::string AX_URL = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
// Tried only after AX_URL was started and exited with a failure.
const std::string AX_FALLBACK_URL =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_Accessibility";

// A process ended by a signal has no exit code, which the error text shows as None.
util::ProcessOutput killed() {
  util::ProcessOutput output;
  output.signal = 9;
  return output;
}

TEST(OpenSettings, MicrophonePaneAndApplicationsFolderAreStartedWithoutWaiting) {
  PermissionsFixture f;
  util::log::CaptureSink capture;
  EXPECT_TRUE(permissions::open_microphone_preferences(f.platform));
  EXPECT_TRUE(permissions::open_applications_folder(f.platform));
  EXPECT_EQ(f.runner.argvs(), (Argv{{"open", MIC_URL}, {"open", "/Applications"}}));
  for (const auto& call : f.runner.calls()) {
    EXPECT_FALSE(call.wait);
    // The request carries a time limit of 5 s even though the caller does not wait.
    EXPECT_EQ(call.time_limit, std::chrono::milliseconds(5s));
  }
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Opened System Preferences to Microphone settings"));
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Opened /Applications folder"));
}

TEST(OpenSettings, StartFailuresBecomePlatformErrors) {
  PermissionsFixture f;
  // Every start fails as if the open command did not exist; ENOENT is the "os error 2" in the
  // texts below.
  f.runner.set_handler([](const util::ProcessRequest&) { return std::unexpected(util::IoError::from_errno(ENOENT)); });
  const auto mic = permissions::open_microphone_preferences(f.platform);
  const auto folder = permissions::open_applications_folder(f.platform);
  const auto ax = permissions::open_accessibility_preferences(f.platform);
  ASSERT_FALSE(mic);
  ASSERT_FALSE(folder);
  ASSERT_FALSE(ax);
  EXPECT_EQ(mic.error().display(),
            "Platform error: Failed to open System Preferences: No such file or directory (os error 2)");
  EXPECT_EQ(folder.error().display(),
            "Platform error: Failed to open /Applications folder: No such file or directory (os error 2)");
  // This is the primary link's own message, not the fallback URL text expected in the last test:
  // when the command cannot even start, the second link is not tried.
  EXPECT_EQ(ax.error().display(),
            "Platform error: Failed to open System Preferences: No such file or directory (os error 2)");
}

// A system without the place to open reports so, and starts nothing.
TEST(OpenSettings, MissingPaneOrFolderIsAnErrorNotASuccess) {
  PermissionsFixture f;
  // Clears the macOS addresses that the platform holds by default, as the first test opens them
  // without setting any.
  f.platform.microphone_settings_address = std::nullopt;
  f.platform.applications_folder_address = std::nullopt;
  util::log::CaptureSink capture;
  const auto mic = permissions::open_microphone_preferences(f.platform);
  const auto folder = permissions::open_applications_folder(f.platform);
  ASSERT_FALSE(mic);
  ASSERT_FALSE(folder);
  EXPECT_EQ(mic.error().display(),
            "Platform error: Failed to open System Preferences: this system has no Microphone settings pane to open");
  EXPECT_EQ(folder.error().display(),
            "Platform error: Failed to open /Applications folder: this system has no Applications folder");
  // The missing address is noticed before the runner is used, so nothing is started and no success
  // line may appear.
  EXPECT_EQ(f.runner.call_count(), 0u);
  EXPECT_FALSE(capture.contains_text("Opened"));
}

TEST(OpenSettings, AccessibilityPrimaryLinkIsWaitedFor) {
  PermissionsFixture f;
  util::log::CaptureSink capture;
  EXPECT_TRUE(permissions::open_accessibility_preferences(f.platform));
  EXPECT_EQ(f.runner.argvs(), (Argv{{"open", AX_URL}}));
  // Waiting is what makes the exit status available, and without that status the fallback could
  // not be chosen.
  EXPECT_TRUE(f.runner.calls()[0].wait);
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Opened System Preferences to Accessibility settings"));
}

TEST(OpenSettings, AccessibilityFallbackAfterAFailedPrimary) {
  PermissionsFixture f;
  // Results are used in call order: 1 for the primary link, 0 for the fallback.
  f.runner.push_exit(1);
  f.runner.push_exit(0);
  util::log::CaptureSink capture;
  EXPECT_TRUE(permissions::open_accessibility_preferences(f.platform));
  EXPECT_EQ(f.runner.argvs(), (Argv{{"open", AX_URL}, {"open", AX_FALLBACK_URL}}));
  // The fallback is waited for too, since its exit status decides whether the whole call succeeds.
  EXPECT_TRUE(f.runner.calls()[1].wait);
  EXPECT_TRUE(capture.contains(Level::Warn, LOG_TARGET,
                               "Primary Accessibility settings deep-link failed with status exit status: 1, trying "
                               "fallback URL"));
  // The success line is the same whichever link worked; only the warning tells that the fallback
  // was used.
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Opened System Preferences to Accessibility settings"));
}

TEST(OpenSettings, AccessibilityBothLinksFailing) {
  {
    PermissionsFixture f;
    // Both processes ran but neither succeeded, so the error names both statuses: code 1 as
    // Some(1), and the killed one, which has no code, as None.
    f.runner.push_exit(1);
    f.runner.push_result(killed());
    const auto result = permissions::open_accessibility_preferences(f.platform);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "Platform error: Failed to open Accessibility settings (primary status: Some(1), fallback status: None)");
  }
  {
    PermissionsFixture f;
    f.runner.push_exit(3);
    // Here the fallback cannot start at all, so the error gives the system's reason and the
    // primary's exit code 3 is left out.
    f.runner.push_result(std::unexpected(util::IoError::from_errno(ENOENT)));
    const auto result = permissions::open_accessibility_preferences(f.platform);
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error().display(),
        "Platform error: Failed to open Accessibility settings fallback URL: No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace corva::core
