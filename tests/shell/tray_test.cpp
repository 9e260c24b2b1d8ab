/*
 * Checks the tray from its pure parts up to a running one: first the rules that derive title,
 * tooltip and notice text, then a tray set up on a simulated shell. The fixture fills a
 * TrayEnvironment with callbacks that read its own fields, so a test steers the tray by changing
 * those fields. The periodic refresh runs on another thread and blocks in a gated sleeper; a test
 * releases a sleep, waits for the next one to begin, and then pumps the shell before it reads the
 * tray. Menu clicks need no such waiting, because background work runs inline here.
 */
#include "shell/tray.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/sim/sim_global_shortcuts.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "shell/event_loop.hpp"
#include "shell/hotkey_environment.hpp"
#include "shell/managed_state.hpp"
#include "shell/tray_host_notice.hpp"
#include "shell_fixture.hpp"

namespace corva::shell {
namespace {

// The first case has both a missing permission and an offer, so it pins the precedence: "!" and
// the permission list show, and the version appears nowhere.
TEST(TrayState, PermissionsWinOverAnUpdateOffer) {
  const struct {
    std::vector<std::string> missing;
    std::optional<std::string> version;
    std::string title;
    std::string tooltip;
  } cases[] = {
      {{"Accessibility", "Microphone"}, "1.0.16", "!", "Permissions required: Accessibility, Microphone"},
      {{}, "1.0.16", "U", "Update available: 1.0.16"},
      {{}, std::nullopt, "", "Corvane"},
  };
  for (const auto& c : cases) {
    auto state = derive_tray_state(c.missing, c.version);
    EXPECT_EQ(state.title(), c.title);
    EXPECT_EQ(state.tooltip(), c.tooltip);
  }
}

// A notice is due when the first report is false or when a report turns from true to false.
// Repeated equal reports say nothing.
TEST(TrayHostNotice, SaysItOnceAtAStartWithoutHostAndOnceEachTimeAHostGoesAway) {
  const struct {
    std::vector<bool> reports;
    int said;
  } cases[] = {
      {{false}, 1},
      {{false, false}, 1},
      {{true}, 0},
      {{true, false}, 1},
      {{true, false, false, true, true, false}, 2},
      {{false, true, false}, 2},
  };
  // Traced for {true, false, false, true, true, false}: the first false speaks, the second is a
  // repeat, the next true arms the notice again, and the last false speaks a second time, giving
  // 2. The notice is built anew per case because it remembers the previous report.
  for (const auto& c : cases) {
    int said = 0;
    TrayHostNotice notice([&] { ++said; });
    for (bool present : c.reports) notice.on_host(present);
    // The leading :: is needed, since a plain testing in this namespace finds
    // corva::shell::testing, the fixture's namespace, and not GoogleTest.
    EXPECT_EQ(said, c.said) << ::testing::PrintToString(c.reports);
  }
}

TEST(TrayHostNotice, TheMessageNamesTheHotkeyInForce) {
  using hotkey::BindingState;
  // Ends with a space because the hotkey sentence is appended directly.
  const std::string start = "This desktop shows no tray icon for Corvane. To open its settings, start Corvane again. ";
  // The stored form "option+space" is shown as Alt+Space. In the second case the status carries a
  // further text, Meta+D, and that one is shown in place of the stored form.
  const struct {
    hotkey::BindingStatus status;
    std::string hotkey_text;
  } cases[] = {
      {{BindingState::Registered, "option+space"}, "The hotkey is Alt+Space."},
      {{BindingState::Registered, "option+space", std::nullopt, "Meta+D"}, "The hotkey is Meta+D."},
      {{BindingState::Pending, "option+space"}, "The hotkey Alt+Space waits for the desktop's answer."},
      {{BindingState::Commands, "option+space"},
       "This desktop has no shortcut service: bind the hotkey Alt+Space to Corvane's commands in the desktop's "
       "keyboard settings (see Settings)."},
      {{BindingState::InUse, "option+space"},
       "Hotkey Alt+Space is in use by another program: choose another in Settings."},
      {{BindingState::None, ""}, "No hotkey is set: choose one in Settings."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tray_host_notice_message(c.status), start + c.hotkey_text) << hotkey::binding_state_name(c.status.state);
}

// Holds the inputs that the environment's callbacks read through `this`. Values must be set before
// setup_tray if its first state is to show them; set_missing also works while the refresh is
// running.
class TrayTest : public testing::ShellTest {
 protected:
  TrayTest() {
    // Called by the refresh on its own thread as well as during setup, hence the lock and the
    // returned copy.
    env.health_check = [this] {
      std::lock_guard lock(mutex);
      return missing;
    };
    // An update_error takes precedence over an offer, so setting it is enough to make the read
    // fail.
    env.read_available_update_state = [this]() -> std::expected<std::optional<std::string>, std::string> {
      if (update_error) return std::unexpected(*update_error);
      return offer;
    };
    // Returns the whole list whatever the two numbers ask for.
    env.get_history = [this](std::uint64_t, std::uint64_t) -> std::expected<platform::PageJson, std::string> {
      return history;
    };
    env.pasteboard = pasteboard;
    // Running the work inline means a click has finished its copy when click_tray_item returns, so
    // tests can check the pasteboard and the log at once.
    env.run_in_background = [](std::function<void()> work) { work(); };
    env.refresh_sleeper = sleeper;
    auto managed = std::make_shared<MissingPermissionsState>();
    shell->state().manage(managed);
  }
  // The sleeper must be opened before the task is stopped, or the refresh thread would stay
  // blocked in a sleep that nobody releases. This has to happen in the body, while the fields used
  // by the callbacks still exist. A test that never got a tray running has no refresh state and
  // skips it.
  ~TrayTest() override {
    if (auto refresh = shell->state().try_get<TrayRefreshState>()) {
      sleeper->open();
      refresh->task->stop();
    }
  }
  void set_missing(std::vector<std::string> names) {
    std::lock_guard lock(mutex);
    missing = std::move(names);
  }

  // Guards `missing` alone. The other inputs are read and written without it, so the refresh must
  // not be reading one while a test changes it.
  std::mutex mutex;
  std::vector<std::string> missing;
  std::optional<std::string> offer;
  std::optional<std::string> update_error;
  platform::PageJson history = platform::PageJson::array();
  std::shared_ptr<platform::SimPasteboard> pasteboard = std::make_shared<platform::SimPasteboard>();
  std::shared_ptr<testing::GatedSleeper> sleeper = std::make_shared<testing::GatedSleeper>();
  TrayEnvironment env;
};

// Walks through three states: the one applied during setup, a refresh that finds a change, and a
// refresh that finds none.
TEST_F(TrayTest, SetupBuildsTheMenuAppliesTheStateAndRefreshesEveryTwoSeconds) {
  set_missing({"Microphone"});
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  auto tray = *shell->tray_state("main");
  std::vector<std::string> ids;
  for (const auto& item : tray.config.menu)
    ids.push_back(item.kind == platform::MenuItem::Kind::Separator ? "-" : item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"settings", "history", "copy_last_transcription", "-", "quit"}));
  EXPECT_TRUE(tray.config.icon_as_template);
  EXPECT_EQ(tray.config.icon.width, 32u);
  EXPECT_EQ(tray.title, "!");
  EXPECT_EQ(tray.tooltip, "Permissions required: Microphone");
  // Setup itself announces the first list, so the later counts start from one.
  EXPECT_EQ(shell->events_named("permissions-changed").size(), 1u);

  // The user grants the microphone: the next refresh (2 s later) tells the pages once.
  set_missing({});
  // The refresh is now parked in its first sleep and has not read the list again, so the change
  // made above is certain to be seen by the pass that follows.
  sleeper->wait_for_sleeps(1);
  EXPECT_EQ(sleeper->sleeps().at(0), std::chrono::seconds(2));
  sleeper->release();
  // The second sleep starts after the refresh pass is through, which makes its beginning the sign
  // that the pass has ended.
  sleeper->wait_for_sleeps(2);
  // Runs the work queued for the main thread, so the tray is read after the new state has been
  // applied.
  shell->pump();
  EXPECT_EQ(shell->tray_state("main")->title, "");
  EXPECT_EQ(shell->tray_state("main")->tooltip, "Corvane");
  auto changed = shell->events_named("permissions-changed");
  ASSERT_EQ(changed.size(), 2u);
  // The payload is the full new list, not the difference; an empty array therefore means that
  // nothing is missing any more.
  EXPECT_EQ(changed[1].payload, platform::PageJson::array());
  EXPECT_TRUE(logs.contains_text("macOS permission state changed: [\"Microphone\"] -> []"));
  sleeper->release();
  sleeper->wait_for_sleeps(3);
  EXPECT_EQ(shell->events_named("permissions-changed").size(), 2u) << "no event without a change";
}

// The Wayland keyboard's state rides in the list for the pages; only missing items mark the tray.
TEST_F(TrayTest, TheKeyboardsStateReachesThePagesButMarksNoTray) {
  // A list that is not empty still leaves the title blank, because this entry reports a state and
  // not a missing permission.
  set_missing({"KeyAccess:not_asked"});
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  EXPECT_EQ(shell->tray_state("main")->title, "");
  EXPECT_EQ(shell->tray_state("main")->tooltip, "Corvane");
  auto changed = shell->events_named("permissions-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload, platform::PageJson::parse(R"(["KeyAccess:not_asked"])"));

  // Refused at the first paste: the tray asks for it, the pages hear the new state.
  set_missing({"Accessibility", "KeyAccess:refused"});
  sleeper->wait_for_sleeps(1);
  sleeper->release();
  sleeper->wait_for_sleeps(2);
  shell->pump();
  // The tooltip leaves out KeyAccess:refused, while the event below carries both entries.
  EXPECT_EQ(shell->tray_state("main")->tooltip, "Permissions required: Accessibility");
  changed = shell->events_named("permissions-changed");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1].payload, platform::PageJson::parse(R"(["Accessibility", "KeyAccess:refused"])"));
  sleeper->release();
}

// The error is logged and setup still succeeds; the tooltip is the same as with no offer at all.
TEST_F(TrayTest, FailedUpdateReadCountsAsNoOffer) {
  update_error = "store unreadable";
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  EXPECT_EQ(shell->tray_state("main")->tooltip, "Corvane");
  EXPECT_TRUE(logs.contains_text("Failed to read update state while deriving tray state: store unreadable"));
}

// The icon is decoded before any exit permission is stored, so a failure there leaves nothing half
// set up. With no tray named "main", applying a state is an error too.
TEST_F(TrayTest, FailedIconLeavesNoTrayAndNoExitPermission) {
  shell->fail_decode_png("bad image");
  EXPECT_EQ(setup_tray(shell, env).error(), "Failed to load tray icon: bad image");
  EXPECT_EQ(shell->state().try_get<ExitPermissionState>(), nullptr);
  EXPECT_EQ(apply_macos_tray_state(*shell, derive_tray_state({}, std::nullopt)).error(),
            "Main tray icon was not found");
}

// The same exit rule refuses a plain request and lets the menu item through; what differs is the
// process-wide flag that quit sets. The fixture resets that flag before and after the test.
TEST_F(TrayTest, QuitPermitsTheExitThatOtherwiseIsRefused) {
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  shell->set_exit_rule(handle_run_event);
  EXPECT_FALSE(shell->raise_exit_request(0));
  shell->click_tray_item("main", "quit");
  EXPECT_EQ(shell->exit_code(), 0);
  EXPECT_TRUE(ALLOW_EXIT()->load());
}

// The text has 5 characters but 7 bytes in UTF-8, as é and ö take two each. The logged 5 shows
// that characters are counted, and the accents show that none is cut.
TEST_F(TrayTest, CopyLastTranscriptionCopiesTheNewestTextWhole) {
  history = platform::PageJson::array({platform::PageJson{{"id", 1}, {"text", "héllö"}}});
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  shell->click_tray_item("main", "copy_last_transcription");
  EXPECT_EQ(pasteboard->text(), "héllö");
  EXPECT_TRUE(logs.contains_text("Copied most recent transcription to clipboard (5 chars)"));
}

// One failure gives two log lines: a warning with the bare reason, and an error that puts the
// failed action in front of it.
TEST_F(TrayTest, CopyLastTranscriptionWithEmptyHistoryCopiesNothing) {
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  shell->click_tray_item("main", "copy_last_transcription");
  EXPECT_TRUE(logs.contains(util::log::Level::Warn, "corva_vexa_lib", "No transcription history entries found"));
  EXPECT_TRUE(logs.contains(util::log::Level::Error, "corva_vexa_lib",
                            "Failed to copy last transcription: No transcription history entries found"));
}

// The thread keeps the coordinator locked until `finish` is set, which happens after all the
// clicks. A handler that waited for that lock would hang the test.
TEST_F(TrayTest, MenuAndWindowsStayResponsiveWhileATranscriptionHoldsTheCoordinator) {
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  auto coordinator = std::make_shared<CoordinatorLock>();
  shell->state().manage(coordinator);
  std::promise<void> holding;
  std::promise<void> finish;
  std::thread transcription([&] {
    auto guard = coordinator->lock();
    holding.set_value();
    finish.get_future().wait();
  });
  // Without this wait the clicks could run before the lock is taken and prove nothing.
  holding.get_future().wait();
  shell->click_tray_item("main", "settings");
  shell->click_tray_item("main", "history");
  history = platform::PageJson::array({platform::PageJson{{"text", "done"}}});
  shell->click_tray_item("main", "copy_last_transcription");
  handle_secondary_instance_invocation(shell, {}, "/");
  shell->pump();
  EXPECT_TRUE(shell->window_state("settings")->visible);
  // The settings click builds the window and sends no event; the history click finds it open and
  // sends the one counted here. The second launch names no tab and adds none.
  EXPECT_EQ(shell->events_named("navigate-to-tab").size(), 1u);
  EXPECT_EQ(pasteboard->text(), "done");
  finish.set_value();
  // Joined before the promises and the coordinator pointer, which the thread uses by reference, go
  // out of scope.
  transcription.join();
}

// A watch that the test drives in place of the session bus.
class FakeTrayHostWatch final : public platform::TrayHostWatch {};

TEST_F(TrayTest, ADesktopWithoutTrayHostHearsOfItInANotificationWithTheHotkey) {
  platform::TrayHostListener report;
  std::vector<std::pair<std::string, std::string>> notified;
  // Hands the listener to the test, which then plays the desktop by calling `report` itself.
  env.watch_tray_host = [&](platform::TrayHostListener listener) -> std::unique_ptr<platform::TrayHostWatch> {
    report = std::move(listener);
    return std::make_unique<FakeTrayHostWatch>();
  };
  // The arguments are views, so they are copied into strings that can still be compared after the
  // call.
  env.notify = [&](std::string_view title, std::string_view message) -> std::expected<void, std::string> {
    notified.emplace_back(title, message);
    return {};
  };
  // The status set here supplies the hotkey named in the notification; it is registered before
  // setup.
  auto hotkeys = std::make_shared<hotkey::HotkeyEnvironment>();
  hotkeys->shortcuts = std::make_shared<platform::SimGlobalShortcuts>();
  hotkeys->lock_coordinator = [](const auto&) -> std::expected<void, std::string> { return {}; };
  hotkeys->status->set({hotkey::BindingState::Registered, "option+space"});
  shell->state().manage(hotkeys);
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  // Stops the test here if no listener arrived, as calling an empty std::function throws.
  ASSERT_TRUE(report);
  EXPECT_NE(shell->state().try_get<TrayHostWatchState>(), nullptr) << "the watch lasts the run";

  report(true);
  EXPECT_TRUE(notified.empty());
  // The host goes away after it was there, which notifies; the second report repeats the same
  // state and must stay silent.
  report(false);
  report(false);
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].first, "Corvane is running");
  EXPECT_EQ(notified[0].second, tray_host_notice_message({hotkey::BindingState::Registered, "option+space"}));
  EXPECT_TRUE(logs.contains_text("The desktop shows no tray icon: no status-notifier host is registered"));
}

}  // namespace
}  // namespace corva::shell
