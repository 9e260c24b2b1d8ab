#include "shell/tray.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/sim/sim_pasteboard.hpp"
#include "shell/event_loop.hpp"
#include "shell/managed_state.hpp"
#include "shell_fixture.hpp"

namespace corva::shell {
namespace {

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

class TrayTest : public testing::ShellTest {
 protected:
  TrayTest() {
    env.health_check = [this] {
      std::lock_guard lock(mutex);
      return missing;
    };
    env.read_available_update_state = [this]() -> std::expected<std::optional<std::string>, std::string> {
      if (update_error) return std::unexpected(*update_error);
      return offer;
    };
    env.get_history = [this](std::uint64_t, std::uint64_t) -> std::expected<platform::PageJson, std::string> {
      return history;
    };
    env.pasteboard = pasteboard;
    env.run_in_background = [](std::function<void()> work) { work(); };
    env.refresh_sleeper = sleeper;
    auto managed = std::make_shared<MissingPermissionsState>();
    shell->state().manage(managed);
  }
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

  std::mutex mutex;
  std::vector<std::string> missing;
  std::optional<std::string> offer;
  std::optional<std::string> update_error;
  platform::PageJson history = platform::PageJson::array();
  std::shared_ptr<platform::SimPasteboard> pasteboard = std::make_shared<platform::SimPasteboard>();
  std::shared_ptr<testing::GatedSleeper> sleeper = std::make_shared<testing::GatedSleeper>();
  TrayEnvironment env;
};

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
  EXPECT_EQ(shell->events_named("permissions-changed").size(), 1u);

  // The user grants the microphone: the next refresh (2 s later) tells the pages once.
  set_missing({});
  sleeper->wait_for_sleeps(1);
  EXPECT_EQ(sleeper->sleeps().at(0), std::chrono::seconds(2));
  sleeper->release();
  sleeper->wait_for_sleeps(2);
  shell->pump();
  EXPECT_EQ(shell->tray_state("main")->title, "");
  EXPECT_EQ(shell->tray_state("main")->tooltip, "Corvane");
  auto changed = shell->events_named("permissions-changed");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1].payload, platform::PageJson::array());
  EXPECT_TRUE(logs.contains_text("macOS permission state changed: [\"Microphone\"] -> []"));
  sleeper->release();
  sleeper->wait_for_sleeps(3);
  EXPECT_EQ(shell->events_named("permissions-changed").size(), 2u) << "no event without a change";
}

TEST_F(TrayTest, FailedUpdateReadCountsAsNoOffer) {
  update_error = "store unreadable";
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  EXPECT_EQ(shell->tray_state("main")->tooltip, "Corvane");
  EXPECT_TRUE(logs.contains_text("Failed to read update state while deriving tray state: store unreadable"));
}

TEST_F(TrayTest, FailedIconLeavesNoTrayAndNoExitPermission) {
  shell->fail_decode_png("bad image");
  EXPECT_EQ(setup_tray(shell, env).error(), "Failed to load tray icon: bad image");
  EXPECT_EQ(shell->state().try_get<ExitPermissionState>(), nullptr);
  EXPECT_EQ(apply_macos_tray_state(*shell, derive_tray_state({}, std::nullopt)).error(),
            "Main tray icon was not found");
}

TEST_F(TrayTest, QuitPermitsTheExitThatOtherwiseIsRefused) {
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  shell->set_exit_rule(handle_run_event);
  EXPECT_FALSE(shell->raise_exit_request(0));
  shell->click_tray_item("main", "quit");
  EXPECT_EQ(shell->exit_code(), 0);
  EXPECT_TRUE(ALLOW_EXIT()->load());
}

TEST_F(TrayTest, CopyLastTranscriptionCopiesTheNewestTextWhole) {
  history = platform::PageJson::array({platform::PageJson{{"id", 1}, {"text", "héllö"}}});
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  shell->click_tray_item("main", "copy_last_transcription");
  EXPECT_EQ(pasteboard->text(), "héllö");
  EXPECT_TRUE(logs.contains_text("Copied most recent transcription to clipboard (5 chars)"));
}

TEST_F(TrayTest, CopyLastTranscriptionWithEmptyHistoryCopiesNothing) {
  ASSERT_TRUE(setup_tray(shell, env).has_value());
  shell->click_tray_item("main", "copy_last_transcription");
  EXPECT_TRUE(logs.contains(util::log::Level::Warn, "corva_vexa_lib", "No transcription history entries found"));
  EXPECT_TRUE(logs.contains(util::log::Level::Error, "corva_vexa_lib",
                            "Failed to copy last transcription: No transcription history entries found"));
}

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
  holding.get_future().wait();
  shell->click_tray_item("main", "settings");
  shell->click_tray_item("main", "history");
  history = platform::PageJson::array({platform::PageJson{{"text", "done"}}});
  shell->click_tray_item("main", "copy_last_transcription");
  handle_secondary_instance_invocation(shell, {}, "/");
  shell->pump();
  EXPECT_TRUE(shell->window_state("settings")->visible);
  EXPECT_EQ(shell->events_named("navigate-to-tab").size(), 1u);
  EXPECT_EQ(pasteboard->text(), "done");
  finish.set_value();
  transcription.join();
}

}  // namespace
}  // namespace corva::shell
