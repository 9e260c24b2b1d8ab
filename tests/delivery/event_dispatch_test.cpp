/*
 * Feeds application events to a coordinator built by the shared harness and checks what each one
 * leaves behind: log lines, UI states, notifications and events queued on the bus. Most tests hand
 * the event straight to handle_event through the fixture's handle(); the last two put it on the
 * bus and let process_one_event take it. The log sink is cleared just once, in SetUp, so a log
 * check sees everything since the test began, and tests with several steps clear the UI states
 * where they need a fresh start.
 */
#include <gtest/gtest.h>

#include "coordinator_harness.hpp"
#include "core/cancel_flag.hpp"

namespace corva::delivery {
namespace {

using namespace std::chrono_literals;
using testing::CoordinatorHarness;
using testing::RecordedNotification;

constexpr std::string_view kTarget = "corva::core::coordinator";

class EventDispatchTest : public ::testing::Test {
 protected:
  // Whatever building the coordinator queues, logs or shows is thrown away after build(), so that
  // the later checks for empty lists see only what the test itself caused.
  void SetUp() override {
    h.with_audio = false;
    h.build();
    h.drain_events();
    h.sink.clear();
    h.ui.clear();
  }
  // The event is taken by value, so the const tables below can pass their entries and keep them. A
  // failed ASSERT here leaves only this helper; the calling test carries on.
  void handle(core::AppEvent event) { ASSERT_TRUE(h.coordinator->handle_event(std::move(event)).has_value()); }

  CoordinatorHarness h;
};

TEST_F(EventDispatchTest, LoggingOnlyEvents) {
  using E = core::AppEvent;
  struct Case {
    core::AppEvent event;
    util::log::Level level;
    std::string line;
  };
  const Case cases[] = {
      {E::RecordingStarted{}, util::log::Level::Debug, "Recording started event received"},
      {E::RecordingEnded{}, util::log::Level::Debug, "Recording ended event received"},
      {E::TranscriptionComplete{"final text"}, util::log::Level::Debug, "Transcription complete (legacy): final text"},
      {E::TranscriptionCompletedDetailed{"h\u00e9llo", {1.0f}}, util::log::Level::Info,
       "Transcription completed: 5 chars"},
      {E::StateChanged{"idle"}, util::log::Level::Debug, "State changed to: idle"},
      {E::NonCriticalError{"Title", "detail"}, util::log::Level::Warn, "Non-critical error: Title - detail"},
      {E::CriticalError{"Title", "detail"}, util::log::Level::Error, "Critical error: Title - detail"},
      {E::CursorPosition{12, -3}, util::log::Level::Debug, "Caching cursor position: (12, -3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    handle(c.event);
    EXPECT_TRUE(h.sink.contains(c.level, kTarget, c.line));
  }
  // The detailed completion logs twice: the count at Info, the dictated text itself only at Debug.
  EXPECT_TRUE(h.sink.contains(util::log::Level::Debug, kTarget, "Transcription text: h\u00e9llo"));
  EXPECT_EQ(coordinator::get_cached_cursor_position(), (std::pair<std::int32_t, std::int32_t>{12, -3}));
  // Checked once after all eight events, so even CriticalError must stay a log line, without a UI
  // state or a notification.
  EXPECT_TRUE(h.ui.states().empty());
  EXPECT_TRUE(h.notifications.posted().empty());
  EXPECT_TRUE(h.drain_events().empty());
}

TEST_F(EventDispatchTest, ErrorEventsReportMissingModelsAndNotify) {
  struct Case {
    std::string message;
    bool missing_model;
    std::string notification;
  };
  // The two results are independent. A model phrase anywhere in the message sets the missing-model
  // state, while the "Transcription failed: " prefix is left out only for messages that already
  // open with a known phrase. So "engine said model load failed here" gets both the state and the
  // prefix.
  const Case cases[] = {
      {"Whisper model load failed: bad magic", true, "Whisper model load failed: bad magic"},
      {"No Whisper model path found", true, "No Whisper model path found"},
      {"Transcription failed: boom", false, "Transcription failed: boom"},
      {"engine said model load failed here", true, "Transcription failed: engine said model load failed here"},
      {"something else", false, "Transcription failed: something else"},
      {"Error: No Whisper model path found!", true, "Transcription failed: Error: No Whisper model path found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    h.ui.clear();
    // Posted notifications pile up over the cases, so each case checks for exactly one more than
    // before.
    const auto before = h.notifications.posted().size();
    handle(core::AppEvent::Error{c.message});
    EXPECT_TRUE(h.sink.contains(util::log::Level::Error, kTarget, "Error event received: " + c.message));
    EXPECT_EQ(h.ui.states(),
              c.missing_model ? std::vector<std::string>{"error-missing-model"} : std::vector<std::string>{});
    auto posted = h.notifications.posted();
    ASSERT_EQ(posted.size(), before + 1);
    EXPECT_EQ(posted.back(), (RecordedNotification{"Error", c.notification}));
  }
}

TEST_F(EventDispatchTest, HotkeysFollowTheWorkflowFlags) {
  auto& state = *h.coordinator->app_state();
  // Both flags are up at once to fix the order of the checks: processing wins. Lowering it alone
  // then brings out already_recording, logged at Debug instead of Info.
  state.set_processing(true);
  state.set_recording(true);
  handle(core::AppEvent::Hotkey{core::HotkeyEvent::Start});
  EXPECT_TRUE(h.sink.contains(util::log::Level::Info, kTarget, "Hotkey Start ignored reason=processing"));
  state.set_processing(false);
  handle(core::AppEvent::Hotkey{core::HotkeyEvent::Start});
  EXPECT_TRUE(h.sink.contains(util::log::Level::Debug, kTarget, "Hotkey Start ignored reason=already_recording"));
  EXPECT_TRUE(h.ui.states().empty());

  handle(core::AppEvent::Hotkey{core::HotkeyEvent::Stop});
  EXPECT_TRUE(h.sink.contains(util::log::Level::Info, kTarget, "Hotkey Stop pressed, stopping recording"));
  // Both states are reported before handle() returns, and the recording flag is down by then, as
  // the second Stop shows.
  EXPECT_EQ(h.ui.states(), (std::vector<std::string>{"processing", "idle"}));
  handle(core::AppEvent::Hotkey{core::HotkeyEvent::Stop});
  EXPECT_TRUE(h.sink.contains(util::log::Level::Debug, kTarget, "Hotkey Stop pressed but not recording, ignoring"));

  h.ui.clear();
  handle(core::AppEvent::Hotkey{core::HotkeyEvent::Start});
  EXPECT_TRUE(h.sink.contains(util::log::Level::Info, kTarget, "Hotkey Start pressed, starting recording"));
  EXPECT_EQ(h.ui.states(), std::vector<std::string>{"recording"});
  EXPECT_TRUE(state.is_recording());
}

TEST_F(EventDispatchTest, CancelWhenIdleOnlyClearsTheFlag) {
  core::cancel_flag::cancel_flag()->store(true);
  handle(core::AppEvent::RecordingCancelled{});
  EXPECT_FALSE(core::cancel_flag::cancel_flag()->load());
  EXPECT_TRUE(h.ui.states().empty());
  EXPECT_TRUE(h.drain_events().empty());
}

TEST_F(EventDispatchTest, SettingsChangedReachesEveryService) {
  handle(core::AppEvent::SettingsChanged{});
  // These lines come under the helpers' own log target, not kTarget.
  EXPECT_TRUE(h.sink.contains(util::log::Level::Info, coordinator_event_helpers::kLogTarget,
                              "Settings changed event received"));
  EXPECT_TRUE(h.sink.contains(util::log::Level::Info, coordinator_event_helpers::kLogTarget,
                              "Service ClipboardService updated configuration"));
}

TEST_F(EventDispatchTest, ProcessOneEventTakesAtMostOneEvent) {
  auto first = h.coordinator->process_one_event();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(*first);  // nothing queued: go on

  (void)h.bus->send(core::AppEvent::StateChanged{"a"});
  (void)h.bus->send(core::AppEvent::StateChanged{"b"});
  // Comparing with true demands both that the call succeeded and that the loop should go on. "b"
  // must still be waiting after this call.
  ASSERT_EQ(h.coordinator->process_one_event(), true);
  EXPECT_TRUE(h.sink.contains(util::log::Level::Debug, kTarget, "State changed to: a"));
  EXPECT_FALSE(h.sink.contains(util::log::Level::Debug, kTarget, "State changed to: b"));
  ASSERT_EQ(h.coordinator->process_one_event(), true);
  EXPECT_TRUE(h.sink.contains(util::log::Level::Debug, kTarget, "State changed to: b"));
}

TEST_F(EventDispatchTest, ErrorsOfHandledEventsAreLoggedAndTheLoopGoesOn) {
  // Without a model, Start fails, yet process_one_event still answers true: the error ends as a
  // log line and does not stop the loop.
  h.model_resolves = false;
  (void)h.bus->send(core::AppEvent::Hotkey{core::HotkeyEvent::Start});
  ASSERT_EQ(h.coordinator->process_one_event(), true);
  EXPECT_TRUE(h.sink.contains(util::log::Level::Error, kTarget,
                              "Error handling event: Configuration error: No Whisper model path found"));
}

}  // namespace
}  // namespace corva::delivery
