/*
 * Checks showing and hiding the overlay and tooltip windows: what happens to the native window,
 * which events the pages get and where errors end up. The call_ functions take no shell and find
 * it through APP_HANDLE. Native work belongs to the main thread: it is done at once when called
 * from there, and waits for pump() when called from a worker.
 */
#include "shell/panels.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "shell_fixture.hpp"

namespace corva::shell {
namespace {

class PanelsTest : public testing::ShellTest {};

TEST_F(PanelsTest, WithoutHandleOverlayOperationsFailAndTooltipOnesDoNothing) {
  APP_HANDLE().reset_for_tests();
  EXPECT_EQ(call_show_overlay("recording").error(), "App handle not initialized");
  EXPECT_EQ(call_hide_overlay().error(), "App handle not initialized");
  call_show_tooltip(1, 2, "recording");
  call_hide_tooltip();
  // The fixture's shell still exists, but without the handle the tooltip calls cannot find it, so
  // no event arrives.
  EXPECT_TRUE(shell->events().empty());
}

TEST_F(PanelsTest, MissingOverlayWindowIsReported) {
  EXPECT_EQ(call_hide_overlay().error(), "Overlay window not found");
  EXPECT_EQ(call_show_overlay("recording").error(), "Overlay window not found");
}

TEST_F(PanelsTest, ShowingTheOverlayConfiguresThePanelSendsTheStateAndOrdersItFront) {
  create_panels();
  ASSERT_TRUE(call_show_overlay("recording").has_value());
  auto state = *shell->window_state("overlay");
  EXPECT_EQ(state.level, 3);
  EXPECT_EQ(state.collection_behavior, 0x111u);
  EXPECT_TRUE(state.clear_background);
  EXPECT_EQ(state.opaque, false);
  // The overlay takes mouse events, whereas the tooltip test below expects them to be ignored.
  EXPECT_EQ(state.ignores_mouse_events, false);
  EXPECT_TRUE(state.ordered_front);
  EXPECT_EQ(shell->events_named("show-overlay").at(0).payload, "recording");
  ASSERT_TRUE(call_hide_overlay().has_value());
  EXPECT_FALSE(shell->window_state("overlay")->ordered_front);
  EXPECT_TRUE(shell->events_named("hide-overlay").at(0).payload.is_null());
}

TEST_F(PanelsTest, FailedShowEventLeavesTheOverlayOrderedOut) {
  create_panels();
  // The event goes out before the window is ordered front, so a failure here must leave the window
  // out of sight rather than show it without its state.
  shell->fail_emit_of("show-overlay", "closed");
  EXPECT_EQ(call_show_overlay("recording").error(), "Failed to emit show-overlay event: closed");
  EXPECT_FALSE(shell->window_state("overlay")->ordered_front);
}

TEST_F(PanelsTest, TooltipIsPlacedFivePointsFromTheCursorAndIsClickThrough) {
  create_panels();
  call_show_tooltip(100, 200, "processing");
  auto state = *shell->window_state("tooltip");
  // The cursor is at 100, 200, and five points are added on both axes.
  EXPECT_EQ(state.position->x, 105);
  EXPECT_EQ(state.position->y, 205);
  EXPECT_TRUE(state.always_on_top);
  EXPECT_TRUE(state.skip_taskbar);
  EXPECT_EQ(state.ignores_mouse_events, true);
  EXPECT_TRUE(state.ordered_front);
  call_hide_tooltip();
  // Hiding sends "recording" again, although the tooltip was shown with "processing".
  EXPECT_EQ(shell->events_named("tooltip-state").back().payload, "recording");
  EXPECT_FALSE(shell->window_state("tooltip")->ordered_front);
}

TEST_F(PanelsTest, CallsFromAWorkerQueueTheNativeWorkInOrderWithoutWaiting) {
  create_panels();
  // Drops the operations noted while the panels were made, so that the list holds only what the
  // worker causes.
  shell->clear_operations();
  std::thread worker([] {
    call_show_tooltip(0, 0, "recording");
    call_hide_tooltip();
  });
  // The main thread blocks here without pumping. If the calls waited for their native work, the
  // join would never return.
  worker.join();
  EXPECT_TRUE(shell->operations().empty()) << "nothing native ran off the main thread";
  // Events do not wait for the main thread: the show and the hide have each sent one before the
  // pump.
  EXPECT_EQ(shell->events_named("tooltip-state").size(), 2u);
  shell->pump();
  auto ops = shell->operations_of("tooltip");
  ASSERT_FALSE(ops.empty());
  // Cursor 0, 0 plus five gives the position. Order matters: with the hide run before the show,
  // the tooltip would stay on screen.
  EXPECT_EQ(ops.front(), "set_position(5,5)");
  EXPECT_EQ(ops.back(), "panel.order_out");
}

TEST_F(PanelsTest, PanelConfigurationReportsAMissingNativeWindowOnlyOnTheMainThread) {
  create_panels();
  shell->fail_window_op("tooltip", "native_panel", "no native window");
  auto window = shell->get_window("tooltip");
  EXPECT_EQ(overlay::configure_tooltip_as_nspanel(*shell, window).error(),
            "Failed to get NSWindow for tooltip configuration: no native window");
  shell->fail_window_op("overlay", "native_panel", "gone");
  EXPECT_EQ(overlay::configure_overlay_as_nspanel(*shell, shell->get_window("overlay")).error(),
            "Failed to get NSWindow for NSPanel configuration: gone");
  platform::Status from_worker;
  // From a worker the call can only queue the work, so its success does not mean that the panel
  // was configured. The native failure comes up during the pump and is then found in the log.
  std::thread worker([&] { from_worker = overlay::configure_tooltip_as_nspanel(*shell, window); });
  worker.join();
  EXPECT_TRUE(from_worker.has_value());
  shell->pump();
  EXPECT_TRUE(logs.contains_text("Failed to get NSWindow for tooltip configuration: no native window"));
}

TEST_F(PanelsTest, QueueingFailureReachesTheOverlayCaller) {
  create_panels();
  // Even a call made on the main thread goes through this queueing step. The error comes back with
  // two prefixes, one from the queueing and one from the overlay call.
  shell->fail_run_on_main("loop ended");
  EXPECT_EQ(call_hide_overlay().error(), "Failed to hide overlay window: Failed to run on main thread: loop ended");
}

}  // namespace
}  // namespace corva::shell
