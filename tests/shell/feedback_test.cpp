/*
 * Drives UiStateFeedback with state names and checks what the overlay, the tooltip and the page
 * events do. Hiding the tooltip after a delay is handed to a scheduler that keeps the callbacks,
 * so a test moves the manual clock and then fires a chosen timer by its index, in the order
 * scheduled. A delayed hide takes effect if no newer feedback has changed its ticket and, for
 * copied, the clock has reached the end of the hold. The tests cover both conditions, and
 * shutdown, separately.
 */
#include "shell/feedback.hpp"

#include <gtest/gtest.h>

#include "delivery/coordinator.hpp"
#include "shell_fixture.hpp"

namespace corva::shell {
namespace {

using namespace std::chrono_literals;

class FeedbackTest : public testing::ShellTest {
 protected:
  FeedbackTest() {
    create_panels();
    delivery::coordinator::cache_cursor_position(100, 200);
  }
  // The cursor position is cached outside the fixture, so it is put back to 0,0 for the tests that
  // follow.
  ~FeedbackTest() override { delivery::coordinator::cache_cursor_position(0, 0); }

  void send(std::string_view state) { feedback->on_state(state); }
  bool tooltip_visible() { return shell->window_state("tooltip")->visible; }
  bool overlay_visible() { return shell->window_state("overlay")->visible; }
  std::vector<std::string> tooltip_states() {
    std::vector<std::string> out;
    for (const auto& e : shell->events_named("tooltip-state")) out.push_back(e.payload.get<std::string>());
    return out;
  }

  std::shared_ptr<UiStateFeedback> feedback = std::make_shared<UiStateFeedback>(shell, timing());
};

TEST_F(FeedbackTest, DictationShowsRecordingAndProcessingThenHoldsCopiedThroughIdle) {
  send("recording");
  EXPECT_TRUE(overlay_visible());
  EXPECT_TRUE(tooltip_visible());
  // The tooltip stands 5 to the right of and below the cached cursor: 100,200 gives 105,205.
  EXPECT_EQ(shell->window_state("tooltip")->position->x, 105);
  EXPECT_EQ(shell->window_state("tooltip")->position->y, 205);
  send("processing");
  send("copied");
  EXPECT_FALSE(overlay_visible());
  send("idle");
  EXPECT_TRUE(tooltip_visible()) << "idle is swallowed while the hold runs";
  EXPECT_TRUE(logs.contains_text("idle hide suppressed while copied feedback is active"));
  // One entry means that copied alone scheduled a hide; recording, processing and the swallowed
  // idle did not.
  ASSERT_EQ(timers.delays(), (std::vector<std::chrono::milliseconds>{500ms}));
  // The clock must move before the timer fires, because the hide compares it with the end of the
  // hold.
  clock->advance(500ms);
  timers.fire(0);
  EXPECT_FALSE(tooltip_visible());
  EXPECT_EQ(feedback->copied_visible_until_ms(), 0u);
  // The last "recording" comes from the delayed hide, which sets the tooltip back to that state;
  // the swallowed idle sends nothing.
  EXPECT_EQ(tooltip_states(), (std::vector<std::string>{"recording", "processing", "copied", "recording"}));
  auto overlay_events = shell->events_named("show-overlay");
  ASSERT_EQ(overlay_events.size(), 2u);
  EXPECT_EQ(overlay_events[1].payload, "transcribing");
}

// Each case gets its own feedback object and timers, so tickets, holds and timer indexes start
// afresh, while the panels are shared. `timer` picks the hide to fire: in the two-copied case, 0
// is the one from the first copied.
TEST_F(FeedbackTest, LateHideThreadsDoNothingAfterNewerFeedback) {
  struct Case {
    const char* name;
    std::vector<std::string> states;
    std::size_t timer;
    bool visible_after;
  };
  const Case cases[] = {
      {"copied then recording", {"copied", "recording"}, 0, true},
      {"two copied: the first thread", {"copied", "copied"}, 0, true},
      {"error-microphone then recording", {"error-microphone", "recording"}, 0, true},
      {"error-missing-model then recording", {"error-missing-model", "recording"}, 0, true},
      {"error-microphone alone", {"error-microphone"}, 0, false},
      {"error-missing-model alone", {"error-missing-model"}, 0, false},
  };
  for (const auto& c : cases) {
    testing::HeldTimers held;
    auto fresh = std::make_shared<UiStateFeedback>(shell, FeedbackTiming{clock, held.scheduler()});
    for (const auto& state : c.states) fresh->on_state(state);
    // Two seconds is past both the 500 ms hold and the 1800 ms missing-model delay, so a tooltip
    // that stays visible was kept by newer feedback and not by the clock.
    clock->advance(2s);
    held.fire(c.timer);
    EXPECT_EQ(tooltip_visible(), c.visible_after) << c.name;
    fresh->on_state("idle");
  }
}

// The first copied holds until 500 ms, the second, sent at 300, until 800. Timer 0 fires at 600,
// past its own end, and changes nothing; timer 1 fires at exactly 800 and hides, so the end of the
// hold counts as over.
TEST_F(FeedbackTest, SecondCopiedRestartsTheHoldAndOnlyItsThreadHides) {
  send("copied");
  clock->advance(300ms);
  send("copied");
  clock->advance(300ms);
  timers.fire(0);
  EXPECT_TRUE(tooltip_visible());
  clock->advance(200ms);
  timers.fire(1);
  EXPECT_FALSE(tooltip_visible());
}

TEST_F(FeedbackTest, IdleHidesAnErrorAtOnceAndCancelsItsThread) {
  send("error-microphone");
  const auto ticket = feedback->microphone_error_ticket();
  send("idle");
  EXPECT_FALSE(tooltip_visible());
  EXPECT_GT(feedback->microphone_error_ticket(), ticket);
}

TEST_F(FeedbackTest, IdleDuringTheHoldStillCancelsErrorThreads) {
  send("error-missing-model");
  send("copied");
  // Read after copied, so the increase by one below is the work of idle alone, even though its
  // hide is suppressed.
  const auto model_ticket = feedback->model_missing_ticket();
  send("idle");
  EXPECT_EQ(feedback->model_missing_ticket(), model_ticket + 1);
}

TEST_F(FeedbackTest, MissingModelSendsTheNotificationEvenWithoutTooltipWindow) {
  // This shell has no panels, so there is no tooltip window to show. The notification must still
  // go out, and the 1800 ms hide is scheduled all the same.
  auto bare = std::make_shared<platform::sim::SimWebviewShell>();
  APP_HANDLE().store(bare);
  auto lone = std::make_shared<UiStateFeedback>(bare, timing());
  lone->on_state("error-missing-model");
  auto sent = bare->events_named("notification");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0].payload.dump(),
      R"({"level":"error","message":"Whisper model not found. Please download it in Settings.","title":"Model Missing"})");
  EXPECT_EQ(timers.delays().back(), 1800ms);
}

TEST_F(FeedbackTest, TranscribingAndUnknownStatesLeaveTheTooltipAndTickets) {
  const auto before = std::make_tuple(feedback->copied_ticket(), feedback->model_missing_ticket(),
                                      feedback->microphone_error_ticket(), feedback->copied_visible_until_ms());
  // The overlay knows this state but the tooltip does not, hence the debug line. Showing the
  // overlay first also lets the next step prove that an unknown error state hides it.
  send("transcribing");
  EXPECT_TRUE(overlay_visible());
  EXPECT_TRUE(logs.contains(util::log::Level::Debug, "corva_vexa_lib", "Unknown UI state: transcribing"));
  send("error-something");
  EXPECT_FALSE(overlay_visible());
  send("history-updated");
  EXPECT_EQ(before, std::make_tuple(feedback->copied_ticket(), feedback->model_missing_ticket(),
                                    feedback->microphone_error_ticket(), feedback->copied_visible_until_ms()));
  EXPECT_TRUE(shell->events_named("tooltip-state").empty());
  ASSERT_EQ(shell->events_named("history-updated").size(), 1u);
  EXPECT_TRUE(shell->events_named("history-updated")[0].payload.is_null());
}

TEST_F(FeedbackTest, HideThreadWakingAfterShutdownTouchesNoPanel) {
  send("copied");
  send("error-microphone");
  begin_shutdown();
  // Cleared after shutdown begins, so whatever is recorded from here on would come from the hide
  // itself.
  shell->clear_operations();
  shell->clear_events();
  clock->advance(2s);
  // Timer 1 belongs to error-microphone, the newest feedback, and its delay is over, so shutdown
  // is what stops it.
  timers.fire(1);
  EXPECT_TRUE(shell->operations().empty());
  EXPECT_TRUE(shell->events().empty());
}

TEST_F(FeedbackTest, ClockMovedBackPastTheHoldKeepsTheTooltip) {
  send("copied");
  // The ticket is still current here. With the clock an hour back, the end of the hold lies in the
  // future again, so the hide leaves the tooltip up.
  clock->set_now(clock->now() - std::chrono::hours(1));
  timers.fire(0);
  EXPECT_TRUE(tooltip_visible());
}

TEST_F(FeedbackTest, OverlayFailureIsLoggedAndTheTooltipStillChanges) {
  // The overlay and the tooltip are updated independently: a failed show-overlay event leaves the
  // overlay hidden and is logged, and the tooltip step still runs.
  shell->fail_emit_of("show-overlay", "no page");
  send("recording");
  EXPECT_TRUE(
      logs.contains_text("Failed to show overlay for state 'recording': Failed to emit show-overlay event: no page. "
                         "Continuing without overlay."));
  EXPECT_FALSE(overlay_visible());
  EXPECT_TRUE(tooltip_visible());
}

}  // namespace
}  // namespace corva::shell
