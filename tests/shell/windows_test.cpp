/*
 * Checks how the settings and onboarding windows are opened, reused, closed and brought forward,
 * using a simulated shell that records window state, events and operations. Opening settings takes
 * one of two paths: with no window it builds one and puts the tab in the address, and with an
 * existing one it restores, recentres and focuses it and sends the tab as an event. A second
 * launch may arrive on any thread, so its window work is queued and takes effect when the test
 * pumps the shell. Onboarding has to be created, hidden, before it can be shown.
 */
#include "shell/windows.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "shell_fixture.hpp"

namespace corva::shell {
namespace {

// Adds a settings source to the shared fixture, so the onboarding tests need no settings store.
class WindowsTest : public testing::ShellTest {
 protected:
  SettingsLoader loader(bool onboarding_completed) {
    // Captures the flag by value, so the loader stays usable after this method returns.
    return [onboarding_completed]() -> std::expected<core::AppSettings, core::CorvaError> {
      auto s = core::AppSettings::defaults(false);
      s.onboarding_completed = onboarding_completed;
      return s;
    };
  }
};

// A page that is still being built could miss an event, so the tab travels in the address and no
// navigate-to-tab is sent.
TEST_F(WindowsTest, FirstOpeningBuildsTheSettingsWindowWithTheTabInItsAddress) {
  ASSERT_TRUE(open_settings_window_with_tab(*shell, std::string("history")).has_value());
  auto state = *shell->window_state("settings");
  EXPECT_EQ(state.url, "/?tab=history");
  EXPECT_EQ(state.config.title, "Corvane Settings");
  EXPECT_FALSE(state.config.decorations);
  EXPECT_TRUE(state.config.transparent);
  EXPECT_FALSE(state.config.shares_web_process) << "its own web process ends when it closes";
  EXPECT_TRUE(state.visible);
  EXPECT_TRUE(state.focused);
  // At the simulated shell's initial scale, physical and logical pixels agree; the scaled case is
  // tested further down.
  EXPECT_EQ(state.inner_size, (platform::PhysicalSize{788, 568}));
  EXPECT_TRUE(shell->events_named("navigate-to-tab").empty());
  EXPECT_EQ(shell->activations(), 1);
}

// The page is already loaded here, so the tab arrives as an event and the window is not built
// again.
TEST_F(WindowsTest, SecondOpeningReusesTheWindowRecentresItAndSwitchesTheTab) {
  ASSERT_TRUE(open_settings_window_with_tab(*shell, std::nullopt).has_value());
  EXPECT_EQ(shell->window_state("settings")->url, "/");
  shell->set_window_minimized("settings", true);
  ASSERT_TRUE(open_settings_window_with_tab(*shell, std::string("audio")).has_value());
  auto state = *shell->window_state("settings");
  EXPECT_FALSE(state.minimized);
  // One centring comes from the building and one from the second opening.
  EXPECT_EQ(state.centered, 2);
  EXPECT_EQ(shell->window_labels(), (std::vector<std::string>{"settings"}));
  ASSERT_EQ(shell->events_named("navigate-to-tab").size(), 1u);
  EXPECT_EQ(shell->events_named("navigate-to-tab")[0].payload, "audio");
}

// A failed event does not fail the opening. Assigning location.search makes the page load again
// with the tab in its query, which reaches the same tab without a listener.
TEST_F(WindowsTest, FailedTabEventFallsBackToTheAddressScript) {
  ASSERT_TRUE(open_settings_window_with_tab(*shell, std::nullopt).has_value());
  shell->fail_emit("no listener");
  ASSERT_TRUE(open_settings_window_with_tab(*shell, std::string("history")).has_value());
  EXPECT_EQ(shell->window_state("settings")->scripts,
            (std::vector<std::string>{"window.location.search = '?tab=history'"}));
}

// The logical size 788x568 at scale 2 is 1576x1136 physical. A window that already has this size
// is left alone; one that is 1500 wide is resized once.
TEST_F(WindowsTest, SizeIsRestoredInPhysicalPixelsOfTheScale) {
  const struct {
    platform::PhysicalSize current;
    bool resized;
  } cases[] = {{{1576, 1136}, false}, {{1500, 1136}, true}};
  for (const auto& c : cases) {
    // A new shell per case keeps the size and the recorded operations of one case out of the next.
    auto fresh = std::make_shared<platform::sim::SimWebviewShell>();
    ASSERT_TRUE(open_settings_window_with_tab(*fresh, std::nullopt).has_value());
    fresh->set_window_scale_factor("settings", 2.0);
    fresh->set_window_inner_size("settings", c.current);
    // Drops what the building recorded, so the count below covers the second opening alone.
    fresh->clear_operations();
    ASSERT_TRUE(open_settings_window_with_tab(*fresh, std::nullopt).has_value());
    const auto ops = fresh->operations_of("settings");
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "set_size(1576x1136)"), c.resized ? 1 : 0);
    EXPECT_EQ(fresh->window_state("settings")->inner_size, (platform::PhysicalSize{1576, 1136}));
  }
}

// Nothing of the old window survives the close: neither the history tab nor the 600x400 size
// returns, and the new window starts from its defaults.
TEST_F(WindowsTest, ClosingTheSettingsWindowReleasesItAndOpeningBuildsItAnewWithItsState) {
  ASSERT_TRUE(open_settings_window_with_tab(*shell, std::string("history")).has_value());
  shell->set_window_inner_size("settings", {600, 400});
  EXPECT_TRUE(shell->raise_close_request("settings")) << "the window and its page are destroyed";
  EXPECT_FALSE(shell->window_state("settings").has_value());
  EXPECT_TRUE(logs.contains_text("Settings window closed - its page is released until it opens again"));

  ASSERT_TRUE(open_settings_window_with_tab(*shell, std::nullopt).has_value());
  auto state = *shell->window_state("settings");
  EXPECT_EQ(state.url, "/");
  EXPECT_TRUE(state.config.center);
  EXPECT_EQ(state.inner_size, (platform::PhysicalSize{788, 568}));
  EXPECT_TRUE(state.visible);
  EXPECT_TRUE(state.focused);
  EXPECT_EQ(shell->window_labels(), (std::vector<std::string>{"settings"}));

  // A second launch after the close builds it too.
  EXPECT_TRUE(shell->raise_close_request("settings"));
  // The launch comes from another thread, as in a running program, so the window appears after the
  // pump and not after the join.
  std::thread launch([&] { handle_secondary_instance_invocation(shell, {"corvane"}, "/"); });
  launch.join();
  shell->pump();
  EXPECT_TRUE(shell->window_state("settings")->visible);
}

// The order of the steps matters. The first failure leaves no window, the second happens after the
// window was built, and so the third call finds an existing window and reports the other prefix.
TEST_F(WindowsTest, FailuresCarryTheStepPrefix) {
  shell->fail_create_window("settings", "no display");
  EXPECT_EQ(open_settings_window_with_tab(*shell, std::nullopt).error(),
            "Failed to create settings window: no display");
  // Passing nullopt lifts the scripted failure, so the next call gets past the creation.
  shell->fail_create_window("settings", std::nullopt);
  shell->fail_window_op("settings", "set_focus", "refused");
  EXPECT_EQ(open_settings_window_with_tab(*shell, std::nullopt).error(), "Failed to focus new window: refused");
  EXPECT_EQ(open_settings_window_with_tab(*shell, std::nullopt).error(), "Failed to focus existing window: refused");
}

// Takes away the handle that the fixture stored; the function without a shell argument has nowhere
// else to find one.
TEST_F(WindowsTest, OpenSettingsWindowNeedsTheHandle) {
  APP_HANDLE().reset_for_tests();
  EXPECT_EQ(open_settings_window().error(), "App handle not available");
}

// Completed onboarding succeeds although no window exists, because the window is not looked for.
// If it is not completed, a missing window is an error, and creating it beforehand cures that.
TEST_F(WindowsTest, OnboardingIsShownOnlyWhenNotCompleted) {
  EXPECT_TRUE(show_onboarding_if_needed(loader(true)).has_value());
  EXPECT_EQ(show_onboarding_if_needed(loader(false)).error(), "Onboarding window not initialized");
  ASSERT_TRUE(create_onboarding_window(*shell).has_value());
  // Creation alone shows nothing; the window waits hidden for the decision based on the settings.
  EXPECT_FALSE(shell->window_state("onboarding")->visible);
  EXPECT_EQ(shell->window_state("onboarding")->url, "onboarding.html");
  ASSERT_TRUE(show_onboarding_if_needed(loader(false)).has_value());
  EXPECT_TRUE(shell->window_state("onboarding")->visible);
  EXPECT_TRUE(shell->window_state("onboarding")->focused);
  EXPECT_TRUE(shell->raise_close_request("onboarding")) << "onboarding is destroyed when closed";
}

TEST_F(WindowsTest, SecondLaunchBringsTheFirstInstancesWindowForwardOnTheMainThread) {
  // Neither window: the settings window is built.
  std::thread first([&] { handle_secondary_instance_invocation(shell, {"corvane"}, "/home"); });
  first.join();
  // The call has returned and its thread has ended, yet no window exists: the work was queued, not
  // done on the calling thread.
  EXPECT_FALSE(shell->window_state("settings").has_value()) << "the window work waits for the main thread";
  shell->pump();
  EXPECT_TRUE(shell->window_state("settings")->visible);

  // Only onboarding: it is shown and focused.
  auto other = std::make_shared<platform::sim::SimWebviewShell>();
  // With an onboarding window present, the launch brings that one forward and builds no settings
  // window, as the last check on `other` confirms.
  ASSERT_TRUE(create_onboarding_window(*other).has_value());
  std::thread launch([&] { handle_secondary_instance_invocation(other, {}, "/"); });
  launch.join();
  other->pump();
  EXPECT_TRUE(other->window_state("onboarding")->visible);
  EXPECT_TRUE(other->window_state("onboarding")->focused);
  EXPECT_FALSE(other->window_state("settings").has_value());
  EXPECT_TRUE(logs.contains_text("Secondary instance invocation received (argv_count=0, cwd=/)"));
}

}  // namespace
}  // namespace corva::shell
