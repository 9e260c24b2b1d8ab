/*
 * Builds a fresh page-command environment for each test. A call enters the simulated webview
 * shell, passes through the dispatcher and the application command table, and finds its services,
 * event bus, permissions and coordinator in the shell's managed state, so these must be managed
 * before the first call. Requests meant for the operating system end in a shared script object,
 * which supplies the answers and records autostart switches and opened places for the test to
 * check. Settings live in a temporary folder that the coordinator and the environment variable
 * both name, and the order of the members decides what outlives what.
 */
#pragma once
// The page commands served through the real dispatcher and the sim webview shell, with a
// coordinator over a fresh data folder and the machine's services replaced by a scripted one.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_services.hpp"
#include "commands/shell_commands.hpp"
#include "commands/update_state.hpp"
#include "core/environment.hpp"
#include "core/settings.hpp"
#include "core/settings_json.hpp"
#include "delivery/coordinator.hpp"
#include "platform/sim/sim_webview_shell.hpp"
#include "platform/sim/sim_audio.hpp"
#include "shell/managed_state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace corva::commands::testing {

using json = platform::PageJson;
using Reply = std::expected<json, std::string>;

inline Reply failure(std::string text) { return std::unexpected(std::move(text)); }

// What the scripted machine answers, and what was asked of it.
struct ScriptedMachine {
  // Guards the lists and the results read beside them in the locking services. The other answers
  // are read without it, so a test sets those before it issues a command.
  std::mutex mutex;
  std::vector<std::string> missing;
  ServiceResult microphone_request;
  ServiceResult accessibility_request;
  ServiceResult open_result;
  std::vector<std::string> opened;
  // Gains an entry for a failed switch too, because the attempt is recorded before
  // autostart_failure is looked at.
  std::vector<bool> autostart_switches;
  std::optional<core::CorvaError> autostart_failure;
  std::expected<bool, core::CorvaError> autostart_enabled = false;
  bool portable = false;
  std::shared_ptr<platform::audio::AudioHost> audio_host;
};

// Each closure holds its own shared_ptr to the machine, so the script lives as long as the
// services and a test can change its answers between calls. The search comes in as a bare pointer
// and has to outlive the returned services.
inline CommandServices scripted_services(const std::shared_ptr<ScriptedMachine>& machine,
                                         const engine::ModelSearch* search) {
  CommandServices services;
  services.health_check = [machine] {
    std::lock_guard lock(machine->mutex);
    return machine->missing;
  };
  services.request_microphone_permission = [machine] { return machine->microphone_request; };
  services.request_accessibility_permission = [machine] { return machine->accessibility_request; };
  // Makes one service per place, with the name captured by value: opening the settings file
  // appends "settings file" to opened, then returns open_result, be it success or an error.
  const auto opener = [machine](std::string place) {
    return [machine, place]() -> ServiceResult {
      std::lock_guard lock(machine->mutex);
      machine->opened.push_back(place);
      return machine->open_result;
    };
  };
  services.open_microphone_preferences = opener("microphone pane");
  services.open_accessibility_preferences = opener("accessibility pane");
  services.open_applications_folder = opener("applications folder");
  services.open_settings_file = opener("settings file");
  services.set_autostart = [machine](bool enabled) -> ServiceResult {
    std::lock_guard lock(machine->mutex);
    machine->autostart_switches.push_back(enabled);
    if (machine->autostart_failure) return std::unexpected(*machine->autostart_failure);
    return {};
  };
  services.is_autostart_enabled = [machine] { return machine->autostart_enabled; };
  services.portable_mode = [machine] { return machine->portable; };
  services.audio_host = [machine] { return machine->audio_host; };
  services.model_search = search;
  services.app_version = "1.0.15";
  return services;
}

class PageCommandsTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so the environment variables are in place
  // and the log sink exists before the coordinator is created.
  PageCommandsTest() {
    // Some tests look for debug lines, such as the one get_settings writes, which the Info level
    // would drop.
    util::log::set_max_level(util::log::Level::Debug);
    update_commands::reset_update_state_for_tests();
    search.env = &environment;
    search.app_data_dir = [dir = data.path()]() -> std::optional<std::filesystem::path> { return dir; };
    // With neither an executable path nor a working directory, the search cannot find model files
    // through the machine that runs the tests.
    search.executable_path = [] { return std::optional<std::filesystem::path>(); };
    search.current_dir = [] { return std::optional<std::filesystem::path>(); };
    machine->audio_host = std::make_shared<platform::audio::SimAudioHost>(
        std::vector<std::shared_ptr<platform::audio::SimAudioDevice>>{}, std::nullopt);
    shell->state().manage(std::make_shared<CommandServices>(scripted_services(machine, &search)));
    shell->state().manage(bus);
    shell->state().manage(permissions);
    delivery::CoordinatorEnvironment env;
    env.persistence = delivery::PersistenceEnvironment::system();
    env.app_data_dir = [dir = data.path()]() -> core::Result<std::filesystem::path> { return dir; };
    coordinator = std::make_shared<CoordinatorState>(
        std::move(*delivery::ApplicationCoordinator::create(core::AppSettings::defaults(false), bus, env)));
    shell->state().manage(coordinator);
    shell->set_command_handler(shell_command_handler(dispatcher));
  }
  ~PageCommandsTest() override {
    // The update state is not a member and would carry over into the next test, so it is reset at
    // both ends of the fixture.
    update_commands::reset_update_state_for_tests();
    util::log::set_max_level(util::log::Level::Info);
  }

  // Returns the command's outcome, so the caller waits for it. A test that itself has to release a
  // lock the command needs must use the handler with a callback instead.
  [[nodiscard]] std::expected<json, std::string> call(std::string_view command, json args = json::object()) {
    return shell->call_command(platform::CommandCall{"settings", std::string(command), std::move(args)});
  }

  core::AppSettings live_settings() {
    auto locked = coordinator->lock();
    return (**locked)->get_settings();
  }
  // Replaces the live record (and the settings file) as a page's earlier change would have.
  void set_live_settings(const core::AppSettings& record) {
    // A failed ASSERT leaves only this helper, not the calling test. No settings-changed event
    // reaches the shell from here, so tests can count events from zero afterwards.
    auto locked = coordinator->lock();
    ASSERT_TRUE((**locked)->update_settings(record).has_value());
  }
  // Marks the coordinator's lock as a holder failing inside it does.
  void poison_coordinator() {
    try {
      auto locked = coordinator->lock();
      // The guard must still be in scope at the throw: its destruction during unwinding is what
      // leaves the mark.
      throw std::runtime_error("failure while holding the coordinator");
    } catch (const std::runtime_error&) {
    }
  }

  std::vector<platform::sim::SimEvent> events(std::string_view name) const { return shell->events_named(name); }

  // Declared first: the coordinator's persistence worker and every command use the folder.
  corva::testing::TempDir data;
  // AppSettings::load() takes no folder, so this variable is what lets a test read back the file
  // the coordinator wrote.
  corva::testing::ScopedEnv data_dir{"CORVA_APP_DATA_DIR", data.path().string()};
  corva::testing::ScopedEnv whisper_model{"WHISPER_MODEL", std::nullopt};
  corva::testing::ScopedEnv model_path_variable{"CORVA_MODEL_PATH", std::nullopt};
  core::MapEnvironment environment;
  engine::ModelSearch search;
  std::shared_ptr<ScriptedMachine> machine = std::make_shared<ScriptedMachine>();
  std::shared_ptr<core::EventBus> bus = std::make_shared<core::EventBus>();
  std::shared_ptr<shell::MissingPermissionsState> permissions = std::make_shared<shell::MissingPermissionsState>();
  std::shared_ptr<platform::sim::SimWebviewShell> shell = std::make_shared<platform::sim::SimWebviewShell>();
  std::shared_ptr<CoordinatorState> coordinator;
  util::AsyncRuntime worker{1};
  util::AsyncRuntime async{1};
  // Declared after the shell and both runtimes it uses, so it is destroyed before them.
  Dispatcher dispatcher{application_command_table(),
                        [this](std::string_view label) { return context_from_shell(*shell, label); }, worker, async};
  util::log::CaptureSink logs;
};

}  // namespace corva::commands::testing
