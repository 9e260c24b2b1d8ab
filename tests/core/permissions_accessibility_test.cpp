/*
 * Exercises the Accessibility check and request with scripted probe answers and a manual clock, so
 * ten seconds of polling need no real waiting. The check asks three probes and trusts the process
 * if one says yes. The request runs that check first, prompts only when it fails, then polls every
 * 200 ms until a ten second deadline and checks one last time. Scripted answers are used up in
 * order, so the position of the first yes decides which step succeeds.
 */
#include <gtest/gtest.h>

#include "core/permissions.hpp"
#include "permissions_fixture.hpp"

namespace corva::core {
namespace {

using namespace std::chrono_literals;
using permissions::LOG_TARGET;
using testing::PermissionsFixture;
using util::log::Level;

constexpr std::string_view TIMEOUT_ERROR =
    "Platform error: Timed out waiting for macOS to apply Accessibility permission. Try Recheck or open "
    "Accessibility settings.";

TEST(AccessibilityPermission, AnyOneProbeMakesTheProcessTrusted) {
  struct Case {
    bool direct, fallback, post_event, trusted;
    std::string line;
  };
  // After the row with no yes, each probe says yes alone, so dropping one probe from the decision
  // would fail a row of its own. The two raw values are logged as 0 or 1, the third as a word.
  const Case cases[] = {
      {false, false, false, false,
       "Accessibility trust probe: direct_raw=0, fallback_raw=0, post_event=false, trusted=false"},
      {true, false, false, true,
       "Accessibility trust probe: direct_raw=1, fallback_raw=0, post_event=false, trusted=true"},
      {false, true, false, true,
       "Accessibility trust probe: direct_raw=0, fallback_raw=1, post_event=false, trusted=true"},
      {false, false, true, true,
       "Accessibility trust probe: direct_raw=0, fallback_raw=0, post_event=true, trusted=true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    PermissionsFixture f;
    f.accessibility.set_direct({c.direct});
    f.accessibility.set_with_options({c.fallback});
    f.accessibility.set_preflight({c.post_event});
    // Lives for one row only, so a line logged by an earlier row cannot satisfy the search.
    util::log::CaptureSink capture;
    EXPECT_EQ(permissions::check_accessibility_permission(f.platform), c.trusted);
    EXPECT_TRUE(capture.contains(Level::Debug, LOG_TARGET, c.line));
    const auto calls = f.accessibility.calls();
    EXPECT_EQ(calls.direct + calls.with_options + calls.preflight, 3);  // all three, always
    // Checking must not disturb the user; the prompt belongs to the request flow.
    EXPECT_EQ(calls.with_prompt, 0);
  }
}

TEST(AccessibilityPermission, UntrustedBundleIsDescribed) {
  PermissionsFixture f;
  // A bundle under /Volumes is transient and is not the preferred copy, which gives the two flags
  // in the expected line. The probes keep their defaults, which do not grant trust.
  f.executable = "/Volumes/Corvane/Corvane.app/Contents/MacOS/Corvane";
  util::log::CaptureSink capture;
  EXPECT_FALSE(permissions::check_accessibility_permission(f.platform));
  EXPECT_TRUE(capture.contains(Level::Debug, LOG_TARGET,
                               "Accessibility trust unresolved for bundle path='/Volumes/Corvane/Corvane.app' "
                               "(preferred_install=false, transient_location=true)"));
}

TEST(AccessibilityPermission, AlreadyTrustedDoesNotPrompt) {
  PermissionsFixture f;
  f.accessibility.set_trusted(true);
  util::log::CaptureSink capture;
  EXPECT_TRUE(PermissionsManager::request_accessibility_permission(f.platform));
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Requesting Accessibility permission"));
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Accessibility permission already granted"));
  // Both prompting calls stay at zero because the flow returns as soon as its first check
  // succeeds.
  EXPECT_EQ(f.accessibility.calls().with_prompt, 0);
  EXPECT_EQ(f.accessibility.calls().request_post_event, 0);
}

TEST(AccessibilityPermission, GrantedLateAfterThePrompt) {
  PermissionsFixture f;
  f.accessibility.set_preflight({false, false, false, true});  // check, two polls, then trusted
  // A no from this request does not end the flow; polling goes on and still finds the grant.
  f.accessibility.set_request_post_event(false);
  util::log::CaptureSink capture;
  EXPECT_TRUE(permissions::request_accessibility_permission(f.platform));
  EXPECT_EQ(f.accessibility.calls().with_prompt, 1);
  EXPECT_EQ(f.accessibility.calls().request_post_event, 1);
  EXPECT_TRUE(capture.contains(Level::Debug, LOG_TARGET,
                               "Accessibility request: event-posting permission request result=false"));
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Accessibility permission granted after request flow"));
  // The first poll comes right after the prompt, so three polls have only two sleeps between them.
  EXPECT_EQ(f.sleeper.sleeps(), (std::vector<std::chrono::nanoseconds>{200ms, 200ms}));
}

TEST(AccessibilityPermission, UnansweredPromptTimesOutAfterTenSeconds) {
  PermissionsFixture f;
  const auto result = permissions::request_accessibility_permission(f.platform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), TIMEOUT_ERROR);
  // Fifty sleeps of 200 ms reach the deadline exactly, so equality can be asked for here.
  EXPECT_EQ(f.elapsed_sleep(), 10s);
  for (auto sleep : f.sleeper.sleeps()) EXPECT_EQ(sleep, 200ms);
  // A later health check picks the permission up once the user grants it.
  f.accessibility.set_trusted(true);
  // With the microphone granted and the default executable in /Applications, the empty list rests
  // on Accessibility alone.
  f.microphone.set_statuses({3});
  EXPECT_TRUE(PermissionsManager::health_check(f.platform).empty());
}

TEST(AccessibilityPermission, FinalCheckAtTheDeadlineCanStillSucceed) {
  PermissionsFixture f;
  // Polls at 0, 200, ... 9800 ms make 50, so the yes is the 52nd answer and is read by the final
  // check at 10 s. One no fewer and the last poll would take it, which logs a different line.
  std::vector<bool> answers(1 + 50, false);  // the first check, then a poll every 200 ms up to 9.8 s
  answers.push_back(true);
  f.accessibility.set_direct(answers);
  util::log::CaptureSink capture;
  EXPECT_TRUE(permissions::request_accessibility_permission(f.platform));
  EXPECT_TRUE(
      capture.contains(Level::Info, LOG_TARGET, "Accessibility permission granted after delayed status refresh"));
}

}  // namespace
}  // namespace corva::core
