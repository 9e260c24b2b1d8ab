/*
 * Runs the application coordinator on the harness's simulated desktop and checks start-up, the
 * spreading of settings, shutdown and the unmute safeguard. In most tests build() creates,
 * initializes and starts the coordinator, and the outcome is read from the log, the event bus, the
 * service registry and the data folder. Values in h.settings must be in place before build(),
 * which passes them to create(). Tests that count events drain the bus first, so that nothing left
 * from start-up is counted.
 */
#include <gtest/gtest.h>

#include "coordinator_harness.hpp"
#include "delivery/clipboard_service.hpp"

namespace corva::delivery {
namespace {

using testing::CoordinatorHarness;

constexpr std::string_view kTarget = "corva::core::coordinator";

class CoordinatorTest : public ::testing::Test {
 protected:
  // GoogleTest constructs a new fixture for each test, so the data folder, bus and log sink are
  // not shared between tests.
  CoordinatorHarness h;
};

TEST_F(CoordinatorTest, InitializeRegistersTheFourServicesAndBothStores) {
  h.build();
  EXPECT_TRUE(h.sink.contains(util::log::Level::Info, kTarget,
                              "ApplicationCoordinator initialization complete (4 services registered)"));
  {
    // The registry may be read only while its mutex is held. The inner block releases the lock
    // before the remaining checks, so it is not kept while the coordinator is used again.
    auto& locked = *h.coordinator->service_registry();
    std::lock_guard lock(locked.mutex);
    EXPECT_NE(locked.registry.get<engine::AudioService>(), nullptr);
    EXPECT_NE(locked.registry.get<ClipboardService>(), nullptr);
    EXPECT_NE(locked.registry.get<ContextAwarenessService>(), nullptr);
    EXPECT_NE(locked.registry.get<HistoryManager>(), nullptr);
  }
  EXPECT_TRUE(h.coordinator->audio_storage());
  EXPECT_TRUE(h.coordinator->failsafe_manager());
  EXPECT_TRUE(std::filesystem::exists(h.data.path() / "history.db"));
  EXPECT_TRUE(std::filesystem::is_directory(h.data.path() / "audio"));
  EXPECT_TRUE(std::filesystem::is_directory(h.data.path() / "failsafe"));
  EXPECT_TRUE(h.sink.contains(
      util::log::Level::Info, kTarget,
      "FailsafeManager initialized at \"" + (h.data.path() / "failsafe").string() + "\" with capacity 3"));
  // These lines come from start_services(), which build() calls after initialize().
  for (std::string_view name : {"AudioService", "ClipboardService", "ContextAwarenessService", "HistoryManager"}) {
    EXPECT_TRUE(h.sink.contains(util::log::Level::Info, kTarget, fmt::format("Service {} started successfully", name)));
  }
}

TEST_F(CoordinatorTest, WithoutDataFolderTheStoresGoToTheWorkingFolder) {
  // The working folder belongs to the whole process, so it is remembered here and restored before
  // the temporary folder goes away.
  const auto previous = std::filesystem::current_path();
  std::filesystem::create_directory(h.data.path() / "cwd");
  std::filesystem::current_path(h.data.path() / "cwd");
  auto env = h.environment_for_tests();
  // Replaces the lookup in this copy of the environment. The failure must not stop initialization;
  // the stores fall back to paths relative to the working folder.
  env.app_data_dir = []() -> core::Result<std::filesystem::path> {
    return std::unexpected(core::CorvaError::FileSystem("no home"));
  };
  {
    // The block destroys the coordinator while the working folder is still "cwd", so relative
    // paths used during shutdown resolve to the same place as at start-up.
    auto coordinator = std::move(*ApplicationCoordinator::create(h.settings, h.bus, env));
    EXPECT_TRUE(coordinator->initialize().has_value());
  }
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::exists(h.data.path() / "cwd" / "history.db"));
  EXPECT_TRUE(std::filesystem::is_directory(h.data.path() / "cwd" / "audio"));
  EXPECT_TRUE(std::filesystem::is_directory(h.data.path() / "cwd" / "failsafe"));
}

TEST_F(CoordinatorTest, FailedFailsafeFolderLeavesOnlyTheFailsafeOut) {
  // A link to a target that does not exist, in a parent that does not exist either. The name is
  // taken but is no folder, so the failsafe folder cannot be created, and this works without
  // changing permissions.
  std::filesystem::create_symlink(h.data.path() / "nowhere" / "gone", h.data.path() / "failsafe");
  h.build();
  EXPECT_FALSE(h.coordinator->failsafe_manager());
  EXPECT_TRUE(h.coordinator->audio_storage());
  EXPECT_TRUE(h.sink.contains(util::log::Level::Info, kTarget,
                              "ApplicationCoordinator initialization complete (4 services registered)"));
  EXPECT_TRUE(h.sink.contains_text(". Failsafe backup disabled."));
}

TEST_F(CoordinatorTest, InvalidSettingsReachNoService) {
  h.build();
  // Start-up may have queued events and logged lines; both are cleared so that the checks below
  // see the rejected update alone.
  h.drain_events();
  h.sink.clear();
  core::AppSettings invalid = h.coordinator->get_settings();
  invalid.hotkey = "";
  // A rejected update must leave no trace: no service line, no event on the bus, and the former
  // hotkey still in the coordinator's settings.
  auto updated = h.coordinator->update_settings(invalid);
  ASSERT_FALSE(updated.has_value());
  EXPECT_FALSE(h.sink.contains_text("updated configuration"));
  EXPECT_TRUE(h.drain_events().empty());
  EXPECT_NE(h.coordinator->get_settings().hotkey, "");
}

// The services are updated once directly by update_settings() and once more when the
// SettingsChanged event is handled.
TEST_F(CoordinatorTest, ValidSettingsReachEveryServiceTwice) {
  h.build();
  h.drain_events();
  core::AppSettings changed = h.coordinator->get_settings();
  changed.paste_method = core::PasteMethod::ShiftInsert;
  ASSERT_TRUE(h.coordinator->update_settings(changed).has_value());
  EXPECT_EQ(h.coordinator->get_settings().paste_method, core::PasteMethod::ShiftInsert);
  auto events = h.drain_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].is<core::AppEvent::SettingsChanged>());
  // Nothing in the harness takes events off the bus by itself, so the event is handed over here to
  // set off the second round.
  ASSERT_TRUE(h.coordinator->handle_event(std::move(events[0])).has_value());
  for (std::string_view name : {"AudioService", "ClipboardService", "ContextAwarenessService", "HistoryManager"}) {
    const std::string line = fmt::format("Service {} updated configuration", name);
    EXPECT_TRUE(h.sink.contains(util::log::Level::Info, kTarget, line)) << name;
    EXPECT_TRUE(h.sink.contains(util::log::Level::Info, coordinator_event_helpers::kLogTarget, line)) << name;
    // The two rounds log the same line under different targets, one each. The count of 2 also
    // rules out a third update.
    EXPECT_EQ(h.sink.count(line), 2u) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(h.data.path() / "settings.json"));
}

TEST_F(CoordinatorTest, DestructionFlushesAndStopsThePersistenceWorker) {
  h.build();
  // Destroyed by hand, because the sink has to outlive the coordinator for the shutdown lines to
  // be checked.
  h.coordinator.reset();
  EXPECT_TRUE(h.sink.contains(util::log::Level::Info, "corva::core::coordinator_persistence",
                              "Persistence queue flush completed, reason=coordinator_shutdown"));
  EXPECT_TRUE(h.sink.contains(util::log::Level::Info, "corva::core::coordinator_persistence",
                              "Persistence queue worker stopped"));
}

TEST_F(CoordinatorTest, UnmuteSafeguardUnmutesWhatTheAppMuted) {
  // Set before build(); a later change to h.settings would not reach the coordinator that was
  // created from it.
  h.settings.mute_while_recording = true;
  h.build();
  ASSERT_TRUE(h.coordinator->start_recording().has_value());
  EXPECT_TRUE(h.output->system_muted());
  // The safeguard is given the registry and not a coordinator, and it has to work while the
  // recording is still running.
  ApplicationCoordinator::ensure_audio_unmuted_safeguard(h.coordinator->service_registry());
  EXPECT_FALSE(h.output->system_muted());
}

}  // namespace
}  // namespace corva::delivery
