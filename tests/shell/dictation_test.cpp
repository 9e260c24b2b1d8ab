// A whole dictation through the shell: the coordinator driven by the shell's event-loop thread,
// its UI states and levels through the shell's callbacks, panels and page events on the sim shell.

#include <gtest/gtest.h>

#include <thread>

#include "core/cancel_flag.hpp"
#include "delivery/coordinator_harness.hpp"
#include "shell/event_loop.hpp"
#include "shell/mic_level.hpp"
#include "shell_fixture.hpp"

namespace corva::shell {
namespace {

class DictationThroughShellTest : public testing::ShellTest {
 protected:
  DictationThroughShellTest() {
    core::cancel_flag::cancel_flag()->store(false);
    create_panels();
    harness.script_segments({"Hello world"});
    harness.build();
    // The shell's handlers replace the harness's recorders.
    core::ui_callback::reset_for_tests();
    core::ui_callback::set_ui_state_callback(ui_state_callback(std::make_shared<UiStateFeedback>(shell, timing())));
    core::audio_callback::reset_for_tests();
    core::audio_callback::set_audio_level_callback(
        audio_level_callback(std::make_shared<AudioLevelRelay>(shell, clock)));
    coordinator = std::make_shared<CoordinatorLock>(std::move(harness.coordinator));
  }
  ~DictationThroughShellTest() override {
    begin_shutdown();
    if (loop.joinable()) loop.join();
    reset_shutdown_for_tests();
    auto locked = coordinator->lock();
    harness.coordinator = std::move(**locked);
  }

  std::vector<std::string> payloads(std::string_view event) {
    std::vector<std::string> out;
    for (const auto& e : shell->events_named(event)) out.push_back(e.payload.get<std::string>());
    return out;
  }

  delivery::testing::CoordinatorHarness harness;
  SharedCoordinator coordinator;
  std::thread loop;
};

TEST_F(DictationThroughShellTest, StatesReachThePanelsInOrderAndTheRowIsAnnounced) {
  loop = std::thread([c = coordinator] { coordinator_event_loop(c, util::thread_sleeper()); });
  ASSERT_TRUE(harness.bus->send(core::AppEvent::Hotkey{core::HotkeyEvent::Start}).has_value());
  // The event loop handles the hotkey on its own thread: its stream must be built before the blocks
  // that every built stream delivers are counted.
  ASSERT_TRUE(harness.wait_for_log("AudioService: Recording started"));
  ASSERT_TRUE(harness.wait_for_all_blocks());
  ASSERT_TRUE(harness.bus->send(core::AppEvent::Hotkey{core::HotkeyEvent::Stop}).has_value());
  ASSERT_TRUE(harness.wait_for_log("paste_operation_ms="));
  {
    auto locked = lock_coordinator_with_retry(coordinator);
    ASSERT_TRUE(locked.has_value());
    delivery::coordinator_persistence::flush_persistence_queue(
        (**locked)->persistence_sender(), "test",
        delivery::PersistenceEnvironment{harness.desktop.clock, harness.desktop.sleeper, {}});
  }
  ASSERT_TRUE(harness.wait_for_log("UI state callback received: history-updated"));
  shell->pump();

  EXPECT_EQ(payloads("show-overlay"), (std::vector<std::string>{"recording", "transcribing"}));
  EXPECT_EQ(payloads("tooltip-state"), (std::vector<std::string>{"recording", "processing", "copied"}))
      << "the idle after copied is held";
  EXPECT_FALSE(shell->window_state("overlay")->visible);
  EXPECT_TRUE(shell->window_state("tooltip")->visible);
  EXPECT_EQ(shell->events_named("history-updated").size(), 1u);
  EXPECT_FALSE(shell->events_named("mic-level").empty());
  EXPECT_EQ(harness.desktop.pasteboard->writes().front(), "Hello world. ");
}

}  // namespace
}  // namespace corva::shell
