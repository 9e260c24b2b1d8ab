/*
 * Gives each test its own shell with a hotkey environment and an event bus placed in the shell's
 * state, where the hotkey functions look them up. Work on the coordinator passes through a
 * callback that either runs it on the fake or refuses. Tests steer the result by changing the
 * fake, the clock or the sim shortcuts between calls, then read what was logged, queued or sent to
 * the pages. The cancel flag outlives a test, so it is cleared at both ends.
 */
#pragma once
// The hotkey module on a sim shell: sim global shortcuts, a coordinator stand-in whose lock can be
// poisoned and whose save can fail, a manual clock, and the data folder in a temporary folder.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/app_state.hpp"
#include "core/cancel_flag.hpp"
#include "core/event_bus.hpp"
#include "core/settings.hpp"
#include "platform/sim/sim_global_shortcuts.hpp"
#include "platform/sim/sim_webview_shell.hpp"
#include "shell/hotkey_environment.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/poisonable.hpp"

namespace corva::shell::hotkey::testing {

// Holds two separate copies of the settings: settings_, which update_settings changes, and the one
// inside state_, which it leaves alone.
class FakeCoordinator final : public CoordinatorView {
 public:
  // Relies on settings_ being declared before state_: it copies the argument first, and only then
  // is the argument moved away.
  explicit FakeCoordinator(core::AppSettings settings)
      : settings_(settings), state_(std::make_shared<core::AppState>(std::move(settings))) {}
  std::shared_ptr<core::AppState> app_state() const override { return state_; }
  core::AppSettings get_settings() const override { return settings_; }
  [[nodiscard]] core::Result<> update_settings(core::AppSettings settings) override {
    // Counted before the failure check, so refused saves count too; saved changes only on success.
    ++updates;
    settings_ = settings;  // the running settings change even when the save fails
    if (save_error) return std::unexpected(core::CorvaError::SettingsError(*save_error));
    saved = settings;
    return {};
  }

  std::optional<std::string> save_error;
  std::optional<core::AppSettings> saved;
  int updates = 0;

 private:
  core::AppSettings settings_;
  std::shared_ptr<core::AppState> state_;
};

class HotkeyTest : public ::testing::Test {
 protected:
  HotkeyTest() {
    util::log::set_max_level(util::log::Level::Debug);
    auto environment = std::make_shared<HotkeyEnvironment>();
    environment->shortcuts = shortcuts;
    environment->lock_coordinator =
        [this](const std::function<void(CoordinatorView&)>& work) -> std::expected<void, std::string> {
      // Read at each call, so a test can poison the lock halfway through.
      if (poisoned) return std::unexpected(std::string(util::POISONED_LOCK_TEXT));
      work(coordinator);
      return {};
    };
    environment->clock = clock;
    shell->state().manage(environment);
    shell->state().manage(bus);
    core::cancel_flag::cancel_flag()->store(false);
  }
  ~HotkeyTest() override {
    util::log::set_max_level(util::log::Level::Info);
    core::cancel_flag::cancel_flag()->store(false);
  }

  static core::AppSettings settings_with(std::string hotkey, core::RecordingMode mode) {
    auto settings = core::AppSettings::defaults();
    settings.hotkey = std::move(hotkey);
    settings.recording_mode = mode;
    return settings;
  }

  // The mode the handlers read at their next call.
  void set_mode(core::RecordingMode mode) {
    auto settings = coordinator.app_state()->get_settings();
    settings.recording_mode = mode;
    (void)coordinator.app_state()->update_settings(settings);
  }

  std::vector<std::string> bus_events() {
    std::vector<std::string> names;
    // The zero timeout ends the loop once the bus is empty. Events are taken off, so the next call
    // sees only newer ones.
    while (auto event = bus->recv_timeout(std::chrono::milliseconds(0))) {
      if (auto hotkey = event->get<core::AppEvent::Hotkey>())
        names.push_back(hotkey->event == core::HotkeyEvent::Start ? "Start" : "Stop");
      else
        names.emplace_back(event->name());
    }
    return names;
  }
  std::vector<platform::sim::SimEvent> page_events() {
    auto events = shell->events();
    shell->clear_events();
    return events;
  }

  corva::testing::TempDir data;
  // Must stay below data, whose path it reads when it is built.
  corva::testing::ScopedEnv data_dir{"CORVA_APP_DATA_DIR", data.path().string()};
  util::log::CaptureSink sink;
  std::shared_ptr<platform::sim::SimWebviewShell> shell = std::make_shared<platform::sim::SimWebviewShell>();
  std::shared_ptr<platform::SimGlobalShortcuts> shortcuts = std::make_shared<platform::SimGlobalShortcuts>();
  std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
  std::shared_ptr<core::EventBus> bus = std::make_shared<core::EventBus>();
  FakeCoordinator coordinator{settings_with("option+space", core::RecordingMode::PushToTalk)};
  bool poisoned = false;
};

}  // namespace corva::shell::hotkey::testing
