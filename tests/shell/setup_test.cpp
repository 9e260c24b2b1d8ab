/*
 * Checks application start-up as a whole: which window opens, in what order the steps run, and
 * what the pages, the tray and the log learn when a step fails. SetupTest fills a ShellEnvironment
 * with fakes, and several of them add an entry to one shared `order` list that tests compare with
 * the expected sequence. A test changes `startup`, `missing` or `create_error` before it calls
 * setup(), and the fakes read those fields when called. The coordinator is a real one, built on
 * the harness's simulated services.
 */
#include "shell/setup.hpp"

#include <gtest/gtest.h>

#include "core/settings_file.hpp"
#include "delivery/coordinator_harness.hpp"
#include "platform/sim/sim_global_shortcuts.hpp"
#include "shell/hotkey_environment.hpp"
#include "shell/managed_state.hpp"
#include "shell_fixture.hpp"
#include "support/file_open_counter.hpp"

namespace corva::shell {
namespace {

using delivery::testing::CoordinatorHarness;

// Each row is settled by the first rule that applies. The first row also has start_hidden and a
// missing permission, yet onboarding wins; the second shows that a missing permission wins over
// start_hidden. Only with neither does start_hidden decide between no window and the default tab.
TEST(StartupDecision, OnboardingWinsThenMissingPermissionsThenStartHidden) {
  using Kind = StartupDecision::Kind;
  const struct {
    bool onboarding_completed;
    bool start_hidden;
    std::vector<std::string> missing;
    Kind kind;
  } cases[] = {
      {false, true, {"Microphone"}, Kind::ShowOnboarding},
      {true, true, {"Microphone"}, Kind::SettingsOnAudioTab},
      {true, true, {}, Kind::StartHidden},
      {true, false, {}, Kind::SettingsDefaultTab},
  };
  for (const auto& c : cases) {
    auto s = core::AppSettings::defaults(false);
    s.onboarding_completed = c.onboarding_completed;
    s.start_hidden = c.start_hidden;
    EXPECT_EQ(decide_startup(s, c.missing).kind, c.kind);
  }
}

// The sim shortcuts, with each registration of a primary hotkey noted in the set-up's order.
class OrderedShortcuts final : public platform::GlobalShortcuts {
 public:
  // `order` is kept as a reference, so the list must outlive this object. `inner` is shared with
  // the test, which can still set failures on it after it has been wrapped.
  OrderedShortcuts(std::shared_ptr<platform::SimGlobalShortcuts> inner, std::vector<std::string>& order)
      : inner_(std::move(inner)), order_(order) {}
  std::expected<void, std::string> unregister_all() override { return inner_->unregister_all(); }
  std::expected<void, std::string> register_shortcut(const platform::Shortcut& shortcut,
                                                     platform::ShortcutHandler handler) override {
    // ctrl+escape is still registered below, but is left out of the list, so the expected
    // sequences name only the primary hotkey.
    if (shortcut.text() != "ctrl+escape") order_.push_back("hotkey(" + shortcut.text() + ")");
    return inner_->register_shortcut(shortcut, std::move(handler));
  }

 private:
  std::shared_ptr<platform::SimGlobalShortcuts> inner_;
  std::vector<std::string>& order_;
};

class SetupTest : public testing::ShellTest {
 protected:
  SetupTest() {
    // Start-up without audio is the rule here; the test that counts reads of the settings file
    // turns it on.
    harness.with_audio = false;
    startup = core::AppSettings::defaults(false);
    startup.onboarding_completed = true;
    startup.start_hidden = true;
    env.clock = clock;
    env.event_loop_sleeper = std::make_shared<util::FakeSleeper>(*clock);
    env.log_dir = [this]() -> std::expected<std::filesystem::path, std::string> { return logs_dir.path(); };
    env.current_log_file = [this]() -> std::expected<std::filesystem::path, std::string> {
      return logs_dir.path() / "app-2026-01-01.log";
    };
    // Reads `missing` through `this` at the time of the call, so a test can fill it after the
    // fixture has been built.
    env.health_check = [this] { return missing; };
    env.load_settings = [this]() -> std::expected<core::AppSettings, core::CorvaError> { return startup; };
    env.set_autostart = [this](bool on) -> std::expected<void, core::CorvaError> {
      order.push_back(on ? "autostart(true)" : "autostart(false)");
      return {};
    };
    env.refresh_stale_autostart = [this]() -> std::expected<bool, core::CorvaError> {
      order.push_back("refresh-stale-autostart");
      return false;
    };
    env.create_coordinator =
        [this](core::AppSettings s,
               std::shared_ptr<core::EventBus> bus) -> core::Result<std::unique_ptr<delivery::ApplicationCoordinator>> {
      // An error set by the test stands in for the whole creation; otherwise a real coordinator is
      // made from the settings that start-up passes on.
      if (create_error) return std::unexpected(*create_error);
      return delivery::ApplicationCoordinator::create(std::move(s), std::move(bus), harness.environment_for_tests());
    };
    env.feedback = timing();
    // This copies the function, so it must come after the assignment above. The tray then sees the
    // same missing permissions as start-up does.
    env.tray.health_check = env.health_check;
    env.tray.read_available_update_state = []() -> std::expected<std::optional<std::string>, std::string> {
      return std::nullopt;
    };
    env.tray.get_history = [](std::uint64_t, std::uint64_t) -> std::expected<platform::PageJson, std::string> {
      return platform::PageJson::array();
    };
    env.tray.pasteboard = harness.desktop.pasteboard;
    // The work runs inside the call, so the tray is up to date when the call returns and no thread
    // is involved.
    env.tray.run_in_background = [](std::function<void()> work) { work(); };
    env.tray.refresh_sleeper = std::make_shared<InterruptibleSleeper>();
    // The loop's body is never run. The entry records only when the loop would start and whether
    // the settings window existed by then.
    env.spawn_event_loop = [this](std::function<void()>) {
      order.push_back(shell->window_state("settings") ? "event-loop(settings shown)" : "event-loop");
    };
    // This replaces all hooks at once, so it must come before the updater hook is overridden
    // below.
    env.hooks = ShellHooks::defaults();
    // The shell gets the recording wrapper, while the test keeps `shortcuts` to make a
    // registration fail.
    env.global_shortcuts = [this](platform::WebviewShell&) -> std::shared_ptr<platform::GlobalShortcuts> {
      return std::make_shared<OrderedShortcuts>(shortcuts, order);
    };
    env.hooks.start_auto_update_checker = [this](std::shared_ptr<platform::WebviewShell>) {
      order.push_back("updater");
    };
  }
  // The task is stopped while the fixture's fields still exist, because the tray callbacks reach
  // them through `this`. A test whose set-up stopped early may have no such state, hence the
  // check.
  ~SetupTest() override {
    if (auto refresh = shell->state().try_get<TrayRefreshState>()) refresh->task->stop();
  }

  platform::Status setup() { return setup_application(shell, bus, bus, env); }

  CoordinatorHarness harness;
  corva::testing::TempDir logs_dir;
  std::shared_ptr<core::EventBus> bus = std::make_shared<core::EventBus>();
  core::AppSettings startup;
  std::vector<std::string> missing;
  // When set, creating the coordinator fails with this error.
  std::optional<core::CorvaError> create_error;
  std::vector<std::string> order;
  std::shared_ptr<platform::SimGlobalShortcuts> shortcuts = std::make_shared<platform::SimGlobalShortcuts>();
  ShellEnvironment env;
};

TEST_F(SetupTest, MissingPermissionOpensSettingsOnAudioAfterTheHotkeyAndBeforeTheEventLoop) {
  missing = {"Microphone"};
  ASSERT_TRUE(setup().has_value());
  // The last entry shows that the settings window was already there when the event loop started,
  // and the hotkey was registered before both the updater and the loop.
  EXPECT_EQ(order, (std::vector<std::string>{"autostart(true)", "hotkey(alt+space)", "updater",
                                             "event-loop(settings shown)"}));
  EXPECT_EQ(shell->window_state("settings")->url, "/?tab=audio");
  EXPECT_EQ(shell->activation_policy(), platform::ActivationPolicy::Accessory);
  EXPECT_FALSE(shell->window_state("tooltip").has_value()) << "the tooltip's page waits until the loop is idle";
  EXPECT_TRUE(shell->tray_state("main").has_value());
  // Runs the work queued for the main thread, which is when the tooltip window is made. It starts
  // out hidden and lets the cursor through.
  shell->pump();
  auto tooltip = *shell->window_state("tooltip");
  EXPECT_EQ(tooltip.url, "tooltip.html");
  EXPECT_TRUE(tooltip.ignore_cursor_events);
  EXPECT_TRUE(tooltip.config.shares_web_process);
  EXPECT_FALSE(tooltip.visible);
  EXPECT_NE(shell->state().try_get<CoordinatorLock>(), nullptr);
  EXPECT_NE(shell->state().try_get<core::EventBus>(), nullptr);
  EXPECT_EQ(shell->state().try_get<MissingPermissionsState>()->names, missing);
  EXPECT_EQ(APP_HANDLE().get(), shell);
  EXPECT_TRUE(logs.contains_text("Missing permissions detected: [\"Microphone\"]"));
  EXPECT_TRUE(logs.contains_text("Vexa app setup completed"));
}

TEST_F(SetupTest, StartHiddenOpensNoWindowAndAnEmptyHotkeyRegistersNothing) {
  startup.hotkey = "";
  startup.autostart = false;
  // The harness holds settings of its own, so they are given the same values.
  harness.settings = startup;
  ASSERT_TRUE(setup().has_value());
  // With autostart off, set-up does not call set_autostart(false) but refreshes a stale entry
  // instead. The empty hotkey leaves no hotkey entry between that and the updater.
  EXPECT_EQ(order, (std::vector<std::string>{"refresh-stale-autostart", "updater", "event-loop"}));
  EXPECT_FALSE(shell->window_state("settings").has_value());
  EXPECT_TRUE(
      logs.contains_text("Startup Decision: START HIDDEN (Reason: start_hidden=true, onboarding_completed=true)"));
}

// Another program holds the default hotkey: start-up goes on, and the pages and the tray learn
// that the key is in use while the stored hotkey stays.
TEST_F(SetupTest, AStartupHotkeyHeldByAnotherProgramIsReportedAsInUse) {
  // The failure is tied to the parsed form, alt+space. The stored hotkey is spelled option+space
  // and the tray writes Alt+Space, so one key shows up in three spellings below.
  shortcuts->set_register_failure("alt+space", platform::shortcut_taken_error(*platform::parse_shortcut("alt+space")));
  ASSERT_TRUE(setup().has_value());
  EXPECT_TRUE(
      logs.contains_text("Failed to initialize hotkeys: Failed to register shortcut: the key combination "
                         "alt+space is taken by another program"));
  auto status = shell->state().try_get<hotkey::HotkeyEnvironment>()->status->get();
  EXPECT_EQ(status.state, hotkey::BindingState::InUse);
  EXPECT_EQ(status.hotkey, "option+space");
  EXPECT_EQ(shell->tray_state("main")->title, "!");
  EXPECT_EQ(shell->tray_state("main")->tooltip,
            "Hotkey Alt+Space is in use by another program: choose another in Settings");
  EXPECT_TRUE(logs.contains_text("Vexa app setup completed"));
}

TEST_F(SetupTest, FirstStartShowsOnboarding) {
  // start_hidden is still true from the fixture, and onboarding is shown all the same.
  startup.onboarding_completed = false;
  ASSERT_TRUE(setup().has_value());
  EXPECT_TRUE(shell->window_state("onboarding")->visible);
  EXPECT_FALSE(shell->window_state("settings").has_value());
}

TEST_F(SetupTest, FailedCoordinatorCreationReachesThePagesAsACriticalError) {
  create_error = core::CorvaError::Config("no folders");
  auto result = setup();
  ASSERT_FALSE(result.has_value());
  auto critical = shell->events_named("critical-error");
  ASSERT_EQ(critical.size(), 1u);
  EXPECT_EQ(critical[0].payload["title"], "Initialization Error");
  EXPECT_EQ(critical[0].payload["message"], "Corvane failed to start. Please restart the application.");
  // Each layer puts its own prefix before the text: the error's kind gives "Configuration error: "
  // and start-up adds the step that failed.
  EXPECT_EQ(critical[0].payload["details"], "Failed to create ApplicationCoordinator: Configuration error: no folders");
  // The failure ends set-up: no event loop is started, and no coordinator is left in the state for
  // others to find.
  EXPECT_EQ(std::find(order.begin(), order.end(), "event-loop"), order.end());
  EXPECT_EQ(shell->state().try_get<CoordinatorLock>(), nullptr);
}

TEST_F(SetupTest, OldLogsAreCleanedAndTheTrayIsUp) {
  // Dated in 2000, the file is far beyond the seven days that daily logs are kept. Set-up finds it
  // through env.log_dir.
  std::ofstream(logs_dir.path() / "app-2000-01-01.log") << "old";
  ASSERT_TRUE(setup().has_value());
  EXPECT_FALSE(std::filesystem::exists(logs_dir.path() / "app-2000-01-01.log"));
  EXPECT_TRUE(shell->tray_state("main").has_value());
  EXPECT_TRUE(logs.contains_text("Logging to: "));
}

// The start-up decision, the onboarding check, the coordinator and the model warm-up all need
// the settings: the file is read once for all of them, and a valid file is not written.
TEST_F(SetupTest, StartUpReadsTheSettingsFileOnce) {
  harness.with_audio = true;
  startup.onboarding_completed = false;
  // The same word a thousand times also has to come through saving and loading unchanged, since
  // the coordinator's settings are compared with `startup` below.
  startup.custom_words.assign(1000, "vocabulary");
  ASSERT_TRUE(core::save_settings_to(startup, harness.data.path()).has_value());
  // The real loaders, as the process has them.
  env.load_settings = [] { return core::AppSettings::load(); };
  // A load error becomes nullopt here, because this callback has no way to pass an error on.
  harness.search.load_settings = []() -> std::optional<core::AppSettings> {
    auto loaded = core::AppSettings::load_read_only();
    if (!loaded) return std::nullopt;
    return *loaded;
  };
  // Made after the settings were saved, so that write is not counted.
  corva::testing::FileOpenCounter files(harness.data.path());

  ASSERT_TRUE(setup().has_value());
  EXPECT_TRUE(shell->window_state("onboarding")->visible);
  auto coordinator = shell->state().try_get<CoordinatorLock>();
  ASSERT_NE(coordinator, nullptr);
  EXPECT_EQ((**coordinator->lock())->get_settings(), startup);
  // A second open would mean that one of the users of the settings went back to the disk instead
  // of sharing what had been read.
  EXPECT_EQ(files.opens("settings.json"), 1);
  EXPECT_EQ(files.writes("settings.json"), 0);
  // The coordinator's services use the harness: they end before it does.
  (*coordinator->lock())->reset();
}

}  // namespace
}  // namespace corva::shell
