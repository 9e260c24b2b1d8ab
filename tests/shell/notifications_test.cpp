/*
 * Checks the notifications and critical errors sent to the pages: the event's payload and the log
 * line that goes with it. A notification that cannot be sent is logged, and the caller still gets
 * success.
 */
#include "shell/notifications.hpp"

#include <gtest/gtest.h>

#include "shell_fixture.hpp"

namespace corva::shell::notifications {
namespace {

class NotificationsTest : public testing::ShellTest {};

TEST_F(NotificationsTest, LevelsAreReadIgnoringCaseAndOthersRefused) {
  ASSERT_TRUE(emit_notification(*shell, "Warning", "Disk", "Almost full").has_value());
  auto sent = shell->events_named("notification");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload.dump(), R"({"level":"warning","title":"Disk","message":"Almost full"})");
  EXPECT_TRUE(logs.contains(util::log::Level::Warn, LOG_TARGET, "[NOTIFICATION] Warning: Disk - Almost full"));
  // Ignoring case does not extend to short forms: "WARN" is not "warning". The refusal comes
  // before the sending, so the event count stays at one.
  EXPECT_EQ(emit_notification(*shell, "WARN", "a", "b").error(), "Invalid notification level: WARN");
  EXPECT_EQ(shell->events_named("notification").size(), 1u);
}

TEST_F(NotificationsTest, CriticalErrorWithoutDetailsSendsNullAndOneLogLine) {
  ASSERT_TRUE(emit_critical_error(*shell, "Oops", "Broken", std::nullopt).has_value());
  // Missing details appear as an explicit null; the key is not left out.
  EXPECT_EQ(shell->events_named("critical-error").at(0).payload.dump(),
            R"({"title":"Oops","message":"Broken","details":null})");
  EXPECT_EQ(logs.records().size(), 1u);
}

TEST_F(NotificationsTest, SendFailuresAreLoggedAndStillSucceed) {
  shell->fail_emit("no page");
  EXPECT_TRUE(emit_notification(*shell, "info", "t", "m").has_value());
  show_info(*shell, "Update available", "Version 1.0.16 is available.");
  // One line for each of the two calls above: show_info reports a failed send with the same text
  // as emit_notification at level info.
  EXPECT_EQ(logs.count("Failed to emit info notification: no page"), 2u);
}

}  // namespace
}  // namespace corva::shell::notifications
