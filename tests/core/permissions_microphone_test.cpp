/*
 * Drives the microphone check and request with scripted statuses, a chosen reaction to the prompt
 * and a manual clock. The request returns at once if the status is already granted or refused;
 * otherwise it prompts and waits up to 30 s for an answer. After a yes it polls the status every
 * 150 ms for about 5 s, since the status may lag behind the answer, and then checks once more.
 * Each status query takes the next scripted value, so a value's position in the list fixes the
 * step that sees it.
 */
#include <thread>

#include <gtest/gtest.h>

#include "core/permissions.hpp"
#include "permissions_fixture.hpp"

namespace corva::core {
namespace {

using namespace std::chrono_literals;
using permissions::LOG_TARGET;
using platform::sim::SimMicrophoneAuthorization;
using testing::PermissionsFixture;
using util::log::Level;

constexpr std::string_view DENIED = "Microphone permission is denied. Please enable it in macOS settings.";
constexpr std::string_view APPLY_TIMEOUT =
    "Timed out waiting for macOS to apply microphone permission. Try Recheck or open Microphone settings.";

// Refusals, timeouts and a lost answer carry this prefix, while a missing capture class or request
// API is reported as a platform error.
std::string audio_error(std::string_view text) { return fmt::format("Audio error: {}", text); }

std::vector<int> repeated(int status, std::size_t count) { return std::vector<int>(count, status); }

TEST(MicrophonePermission, CheckByStatus) {
  struct Case {
    int status;
    bool granted;
    Level level;
    std::string line;
  };
  // Only 3 is granted, and it alone is logged at Debug. A code outside 0 to 3, such as 7, counts
  // as missing and is not an error.
  const Case cases[] = {
      {3, true, Level::Debug, "Microphone authorization status: authorized"},
      {0, false, Level::Warn, "Microphone authorization status: not determined"},
      {1, false, Level::Warn, "Microphone authorization status: restricted"},
      {2, false, Level::Warn, "Microphone authorization status: denied"},
      {7, false, Level::Warn, "Microphone authorization status: unknown code 7, treating as missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    PermissionsFixture f;
    f.microphone.set_statuses({c.status});
    util::log::CaptureSink capture;
    EXPECT_EQ(permissions::check_microphone_permission(f.platform), c.granted);
    EXPECT_TRUE(capture.contains(c.level, LOG_TARGET, c.line));
  }
}

TEST(MicrophonePermission, MissingCaptureClassCountsAsNotGrantedAndCannotRequest) {
  PermissionsFixture f;
  f.microphone.set_available(false);
  util::log::CaptureSink capture;
  // No value at all, which keeps a missing class apart from status 0, where the user has not been
  // asked yet.
  EXPECT_EQ(permissions::microphone_authorization_status(f.platform), std::nullopt);
  EXPECT_FALSE(permissions::check_microphone_permission(f.platform));
  EXPECT_TRUE(capture.contains(Level::Warn, LOG_TARGET,
                               "AVCaptureDevice class not available, treating microphone permission as missing"));
  const auto result = permissions::request_microphone_permission(f.platform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "Platform error: AVCaptureDevice class is unavailable while requesting microphone permission");
  EXPECT_EQ(f.microphone.request_calls(), 0);
}

TEST(MicrophonePermission, AlreadyGrantedDoesNotPrompt) {
  PermissionsFixture f;
  f.microphone.set_statuses({3});
  util::log::CaptureSink capture;
  EXPECT_TRUE(PermissionsManager::request_microphone_permission(f.platform));
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Requesting Microphone permission"));
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Microphone permission already granted"));
  EXPECT_EQ(f.microphone.request_calls(), 0);
}

TEST(MicrophonePermission, RefusedStatusFailsAtOnceWithoutPrompt) {
  // Restricted and denied end the same way, with the denied text. macOS does not prompt again
  // after a refusal, so waiting for an answer would be pointless.
  for (int status : {1, 2}) {
    PermissionsFixture f;
    f.microphone.set_statuses({status});
    util::log::CaptureSink capture;
    const auto result = permissions::request_microphone_permission(f.platform);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), audio_error(DENIED));
    // The error is logged under a target of its own, not under LOG_TARGET.
    EXPECT_TRUE(capture.contains(Level::Error, "corva::errors", audio_error(DENIED)));
    EXPECT_EQ(f.microphone.request_calls(), 0);
    EXPECT_EQ(f.elapsed_sleep(), 0ns);
  }
}

TEST(MicrophonePermission, MissingRequestApiFails) {
  PermissionsFixture f;
  // The status is neither granted nor refused here, so the flow gets as far as needing the request
  // API and fails there.
  f.microphone.set_can_request(false);
  const auto result = permissions::request_microphone_permission(f.platform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "Platform error: AVCaptureDevice request API is unavailable on this macOS runtime");
}

TEST(MicrophonePermission, PromptDeniedOnAnotherThread) {
  PermissionsFixture f;
  // The answer comes from a thread other than the waiting one, so it has to be handed across
  // before the request can return.
  f.microphone.set_answer(SimMicrophoneAuthorization::Answer::DenyOnOtherThread);
  const auto result = permissions::request_microphone_permission(f.platform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), audio_error(DENIED));
  EXPECT_EQ(f.microphone.request_calls(), 1);
}

TEST(MicrophonePermission, GrantedAndAppliedAtOnce) {
  PermissionsFixture f;
  f.microphone.set_statuses({0, 0, 3});  // check, refusal test, first poll
  util::log::CaptureSink capture;
  EXPECT_TRUE(permissions::request_microphone_permission(f.platform));
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Microphone permission granted after system prompt"));
  // The first poll comes before any sleep, so a status that is applied at once costs no time.
  EXPECT_EQ(f.elapsed_sleep(), 0ns);
}

TEST(MicrophonePermission, GrantedLatePollsEvery150ms) {
  PermissionsFixture f;
  // The first two values go to the check and the refusal test, leaving four polls: 0, 9, 0, 3. The
  // unknown code 9 does not end the polling, and four polls have three sleeps between them.
  f.microphone.set_statuses({0, 0, 0, 9, 0, 3});
  EXPECT_TRUE(permissions::request_microphone_permission(f.platform));
  EXPECT_EQ(f.sleeper.sleeps(), (std::vector<std::chrono::nanoseconds>{150ms, 150ms, 150ms}));
}

TEST(MicrophonePermission, StatusTurningDeniedWhilePollingFails) {
  PermissionsFixture f;
  // The prompt is answered yes, yet the second poll reads 2. A refusal seen while polling ends the
  // request with the denied error instead of running on to the timeout.
  f.microphone.set_statuses({0, 0, 0, 2});
  const auto result = permissions::request_microphone_permission(f.platform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), audio_error(DENIED));
}

TEST(MicrophonePermission, StatusNeverAppliedTimesOutAfterFiveSeconds) {
  PermissionsFixture f;
  f.microphone.set_statuses({0});
  const auto result = permissions::request_microphone_permission(f.platform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), audio_error(APPLY_TIMEOUT));
  EXPECT_GE(f.elapsed_sleep(), 5s);
  // 5 s is no multiple of 150 ms: 33 sleeps end at 4.95 s and 34 at 5.1 s. The total may therefore
  // pass the deadline, but by less than one step.
  EXPECT_LT(f.elapsed_sleep(), 5s + 150ms);
  for (auto sleep : f.sleeper.sleeps()) EXPECT_EQ(sleep, 150ms);
}

TEST(MicrophonePermission, FinalCheckAtTheDeadlineCanStillSucceed) {
  PermissionsFixture f;
  // Check and refusal test, then one poll at each 150 ms step before the 5 s deadline (0 ms to
  // 4950 ms: 34 polls), then the final check.
  auto statuses = repeated(0, 2 + 34);
  statuses.push_back(3);
  f.microphone.set_statuses(statuses);
  util::log::CaptureSink capture;
  EXPECT_TRUE(permissions::request_microphone_permission(f.platform));
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Microphone permission granted after delayed status refresh"));
  // 37 queries in all, which shows that the 3 was read by the final check and not by a poll.
  EXPECT_EQ(f.microphone.status_queries(), 2 + 34 + 1);
}

TEST(MicrophonePermission, NoAnswerTimesOutAfterThirtySecondsAndALateAnswerIsDropped) {
  PermissionsFixture f;
  // The completion is held back unanswered, so the wait runs its full 30 s on the manual clock.
  f.microphone.set_answer(SimMicrophoneAuthorization::Answer::Keep);
  const auto result = permissions::request_microphone_permission(f.platform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), audio_error("Timed out waiting for microphone permission response from macOS"));
  EXPECT_EQ(f.elapsed_sleep(), 30s);
  // The waiter is gone; the completion still runs safely on another thread and its answer goes nowhere.
  bool completed = false;
  // Joining before completed is read makes the other thread's write visible without an atomic.
  std::thread([&] { completed = f.microphone.complete_pending(true); }).join();
  EXPECT_TRUE(completed);
}

TEST(MicrophonePermission, HandlerDroppedWithoutAnswer) {
  PermissionsFixture f;
  f.microphone.set_answer(SimMicrophoneAuthorization::Answer::Drop);
  const auto result = permissions::request_microphone_permission(f.platform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            audio_error("Failed to receive microphone permission response from macOS: channel is empty and sending "
                        "half is closed"));
  // Dropping the handler closes the sending half, so the waiter learns at once that no answer can
  // come and does not sit out the 30 s.
  EXPECT_EQ(f.elapsed_sleep(), 0ns);
}

}  // namespace
}  // namespace corva::core
