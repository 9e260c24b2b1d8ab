// The press, release and cancel handlers, driven through the sim global shortcuts after a real
// registration, with a manual clock.

#include "hotkey_fixture.hpp"
#include "shell/hotkey_commands.hpp"
#include "shell/hotkey_registration.hpp"

namespace corva::shell::hotkey::testing {
namespace {

using namespace std::chrono_literals;
using core::RecordingMode;
using platform::sim::SimEvent;
using Strings = std::vector<std::string>;

constexpr const char* kTarget = "corva_vexa_lib::hotkey";
// The sim is driven by the canonical names, so the "option+space" registered below is pressed as
// alt+space.
const std::string kPrimary = "alt+space";
const std::string kCancel = "ctrl+escape";

class HotkeyHandlersTest : public HotkeyTest {
 protected:
  void SetUp() override { register_primary(); }
  // Drops the events and log lines of the registration itself, so the tests see only what the
  // handlers produce.
  void register_primary() {
    ASSERT_TRUE(register_global_hotkey_impl(*shell, "option+space", bus));
    (void)page_events();
    sink.clear();
  }
  // A failed ASSERT_TRUE in here ends this helper, not the calling test, which carries on with the
  // failure recorded.
  void press() { ASSERT_TRUE(shortcuts->press(kPrimary)); }
  void release() { ASSERT_TRUE(shortcuts->release(kPrimary)); }
  // The tests set this flag by hand after a Start, as no recorder listens to the bus here.
  void recording(bool on) { coordinator.app_state()->set_recording(on); }
  void processing(bool on) { coordinator.app_state()->set_processing(on); }
  bool logged(util::log::Level level, std::string_view message) { return sink.contains(level, kTarget, message); }
};

const SimEvent kStartEvent{"hotkey-pressed", "start"};
const SimEvent kStopEvent{"hotkey-pressed", "stop"};

TEST_F(HotkeyHandlersTest, PushToTalkPressStartsAndReleaseStops) {
  press();
  EXPECT_TRUE(
      logged(util::log::Level::Debug, "Global Shortcut Pressed | mode=PushToTalk, recording=false, processing=false"));
  EXPECT_TRUE(logged(util::log::Level::Info, "Global Shortcut PRESSED"));
  recording(true);
  clock->advance(800ms);
  release();
  EXPECT_TRUE(
      logged(util::log::Level::Debug, "Global Shortcut Released | mode=PushToTalk, recording=true, processing=false"));
  EXPECT_TRUE(logged(util::log::Level::Info, "Global Shortcut RELEASED"));
  EXPECT_EQ(bus_events(), (Strings{"Start", "Stop"}));
  EXPECT_EQ(page_events(), (std::vector<SimEvent>{kStartEvent, kStopEvent}));
}

// A desktop that reports presses only (a toggle action) starts and stops in either mode, and a
// toggle leaves the key-down state of real presses alone.
TEST_F(HotkeyHandlersTest, ToggleActionsStartAndStopInEitherMode) {
  for (RecordingMode mode : {RecordingMode::PushToTalk, RecordingMode::Toggle}) {
    set_mode(mode);
    recording(false);
    // Three toggles per mode: idle gives Start, recording gives Stop, and processing gives
    // nothing. That makes two events from three actions.
    ASSERT_TRUE(shortcuts->toggle(kPrimary));
    recording(true);
    ASSERT_TRUE(shortcuts->toggle(kPrimary));
    recording(false);
    processing(true);
    ASSERT_TRUE(shortcuts->toggle(kPrimary));
    processing(false);
    EXPECT_EQ(bus_events(), (Strings{"Start", "Stop"})) << core::debug_name(mode);
    EXPECT_EQ(page_events(), (std::vector<SimEvent>{kStartEvent, kStopEvent}));
  }
  EXPECT_TRUE(logged(util::log::Level::Info, "Toggle action ignored while processing is active"));
  // The clock has not moved since the toggles. Had one of them marked the key as down, this press
  // would be dropped as a repeat after 0 ms.
  press();
  EXPECT_EQ(bus_events(), (Strings{"Start"})) << "the press after toggles is fresh";
}

TEST_F(HotkeyHandlersTest, PushToTalkRepeatWindowWhileHeld) {
  press();
  recording(true);
  // 1000 ms is still inside the push-to-talk window, so a second press without a release is taken
  // for key repeat.
  clock->advance(1000ms);
  press();
  EXPECT_TRUE(logged(util::log::Level::Info, "Global Shortcut PRESSED ignored (repeat while held, 1000ms)"));
  clock->advance(2500ms);  // 2500 ms after the previous press (the ignored one counts)
  // At 2500 ms the key-down state counts as stale and the press is handled as a new one. It then
  // meets recording=true and starts nothing, which leaves a single Start.
  press();
  EXPECT_TRUE(logged(util::log::Level::Warn, "Global Shortcut PRESSED recovered stale key-down state after 2500ms"));
  EXPECT_TRUE(logged(util::log::Level::Info, "Push-to-talk: press ignored, already recording"));
  EXPECT_EQ(bus_events(), (Strings{"Start"}));
}

// Whether recording is on makes no difference: processing alone blocks the press.
TEST_F(HotkeyHandlersTest, PushToTalkPressWhileProcessingIsIgnored) {
  for (bool is_recording : {false, true}) {
    processing(true);
    recording(is_recording);
    press();
    release();
    clock->advance(3s);
  }
  EXPECT_EQ(sink.count("Push-to-talk: press ignored while processing is active"), 2U);
  EXPECT_EQ(bus_events(), (Strings{"Stop", "Stop"}));  // releases stop whatever the flags say
}

// The Stop goes out even with no press seen and recording off, so a release that overtakes the
// recording flag cannot leave a recording running.
TEST_F(HotkeyHandlersTest, PushToTalkReleaseWithoutPressStillStops) {
  release();
  EXPECT_TRUE(logged(util::log::Level::Debug, "Global Shortcut RELEASED received while key-down flag was false"));
  EXPECT_TRUE(logged(util::log::Level::Info,
                     "Push-to-talk: release arrived before recording flag update; emitting Stop to preserve ordering"));
  EXPECT_EQ(bus_events(), (Strings{"Stop"}));
  EXPECT_EQ(page_events(), (std::vector<SimEvent>{kStopEvent}));
}

TEST_F(HotkeyHandlersTest, ToggleSecondPressStopsHoweverShortTheGap) {
  set_mode(RecordingMode::Toggle);
  press();
  // In toggle mode a release sends nothing but still clears the key-down state. That is why the
  // press 50 ms later is accepted, while the next test drops one after 300 ms.
  release();
  EXPECT_TRUE(logged(util::log::Level::Info, "Toggle mode: ignoring release event"));
  recording(true);
  clock->advance(50ms);
  press();
  EXPECT_TRUE(logged(util::log::Level::Info, "Toggle mode: stopping recording on second press"));
  EXPECT_EQ(bus_events(), (Strings{"Start", "Stop"}));
  EXPECT_EQ(page_events(), (std::vector<SimEvent>{kStartEvent, kStopEvent}));
}

TEST_F(HotkeyHandlersTest, ToggleRepeatWindowAndProcessing) {
  set_mode(RecordingMode::Toggle);
  press();
  clock->advance(300ms);
  press();  // no release between: a repeat
  EXPECT_TRUE(logged(util::log::Level::Info, "Global Shortcut PRESSED ignored (repeat while held, 300ms)"));
  EXPECT_EQ(bus_events(), (Strings{"Start"}));

  release();
  processing(true);
  press();
  EXPECT_TRUE(logged(util::log::Level::Info, "Toggle mode: press ignored while processing is active"));
  EXPECT_TRUE(bus_events().empty());
}

TEST_F(HotkeyHandlersTest, TheWindowFollowsTheModeAtThePress) {
  press();  // push-to-talk, held
  set_mode(RecordingMode::Toggle);
  clock->advance(500ms);
  // The window belongs to the mode at this press, not to the one when the key went down: 500 ms
  // would still be a repeat in push-to-talk, where 1000 ms is. Recording was never set, so the
  // second press gives another Start.
  press();  // 500 ms is past the toggle window
  EXPECT_TRUE(logged(util::log::Level::Warn, "Global Shortcut PRESSED recovered stale key-down state after 500ms"));
  EXPECT_EQ(bus_events(), (Strings{"Start", "Start"}));
}

TEST_F(HotkeyHandlersTest, AClockSetBackCountsAsNoTimeElapsed) {
  press();
  // The elapsed time would be minus one hour. It is taken as 0 ms, so the press falls inside the
  // window and is ignored.
  clock->set_now(clock->now() - std::chrono::hours(1));
  press();
  EXPECT_TRUE(logged(util::log::Level::Info, "Global Shortcut PRESSED ignored (repeat while held, 0ms)"));
  EXPECT_EQ(bus_events(), (Strings{"Start"}));
}

TEST_F(HotkeyHandlersTest, ReRegistrationForgetsAHeldKey) {
  press();
  EXPECT_EQ(bus_events(), (Strings{"Start"}));
  ASSERT_TRUE(update_global_hotkey(*shell, "option+space", bus));
  // 100 ms is well inside the repeat window, so this press gets through only because registering
  // again reset the key-down state.
  clock->advance(100ms);
  press();  // fresh: the new registration starts with the key up
  EXPECT_EQ(sink.count("Global Shortcut PRESSED ignored (repeat while held, 100ms)"), 0U);
  EXPECT_EQ(bus_events(), (Strings{"Start"}));
}

TEST_F(HotkeyHandlersTest, CancelWhileIdleRaisesTheFlagAndSendsBothEvents) {
  // Nothing is running, yet the flag is raised and both events go out; being idle only adds the
  // "queued" log line.
  ASSERT_TRUE(shortcuts->press(kCancel));
  EXPECT_TRUE(core::cancel_flag::cancel_flag()->load());
  EXPECT_TRUE(logged(util::log::Level::Info, "Cancel shortcut pressed: recording=false, processing=false"));
  EXPECT_TRUE(logged(util::log::Level::Info, "Cancel shortcut queued: not recording or processing"));
  EXPECT_EQ(bus_events(), (Strings{"RecordingCancelled"}));
  EXPECT_EQ(page_events(), (std::vector<SimEvent>{{"recording-cancelled", "ctrl+escape"}}));

  sink.clear();
  // Lowered again so that a release raising it would show.
  core::cancel_flag::cancel_flag()->store(false);
  ASSERT_TRUE(shortcuts->release(kCancel));
  EXPECT_FALSE(core::cancel_flag::cancel_flag()->load());
  EXPECT_TRUE(sink.records().empty());
  EXPECT_TRUE(bus_events().empty());
  EXPECT_TRUE(page_events().empty());
}

TEST_F(HotkeyHandlersTest, CancelDuringRecordingAndDuringTranscription) {
  struct Case {
    bool recording;
    bool processing;
    const char* line;
  };
  for (const Case& c : {Case{true, false, "Cancel shortcut pressed: recording=true, processing=false"},
                        Case{false, true, "Cancel shortcut pressed: recording=false, processing=true"}}) {
    SCOPED_TRACE(c.line);
    core::cancel_flag::cancel_flag()->store(false);
    sink.clear();
    recording(c.recording);
    processing(c.processing);
    ASSERT_TRUE(shortcuts->press(kCancel));
    // Both presses come at the same clock time and both count, unlike the primary hotkey, where
    // the second would be a repeat.
    ASSERT_TRUE(shortcuts->press(kCancel));  // no repeat guard
    EXPECT_TRUE(core::cancel_flag::cancel_flag()->load());
    EXPECT_EQ(sink.count(c.line), 2U);
    EXPECT_EQ(sink.count("Cancel shortcut queued: not recording or processing"), 0U);
    EXPECT_EQ(bus_events(), (Strings{"RecordingCancelled", "RecordingCancelled"}));
    EXPECT_EQ(page_events().size(), 2U);
  }
}

TEST_F(HotkeyHandlersTest, AFailedPageEventStillSendsTheBusEvent) {
  // Page events now fail to send. The bus must still get Start and RecordingCancelled, so an emit
  // error may not end a handler early.
  shell->fail_emit("no pages");
  press();
  ASSERT_TRUE(shortcuts->press(kCancel));
  EXPECT_EQ(bus_events(), (Strings{"Start", "RecordingCancelled"}));
}

}  // namespace
}  // namespace corva::shell::hotkey::testing
