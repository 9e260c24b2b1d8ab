/*
 * Pins what the rest of the program relies on in the application's command table: unique names,
 * the thread each command runs on, work behind each entry, and exact lookup. The first tests walk
 * specs() of a freshly built table; the later ones hand a table to a DispatchFixture and see
 * whether a call is served. A new command changes the expected count, and moving one to or from
 * the worker or the async runtime changes a list here.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "dispatch_fixture.hpp"

namespace corva::commands {
namespace {

TEST(CommandTable, HoldsEveryCommandOnceWithNamesOfElevenToThirtyTwoCharacters) {
  const auto table = application_command_table();
  EXPECT_EQ(table.size(), 52u);
  std::set<std::string_view> names;
  for (const auto& spec : table.specs()) {
    // insert reports false for a name already in the set, which is how a duplicate shows.
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    // Both bounds are reached by real names: get_history has 11 characters and
    // request_accessibility_permission has 32. A shorter or longer name needs new bounds here.
    EXPECT_GE(spec.name.size(), 11u) << spec.name;
    EXPECT_LE(spec.name.size(), 32u) << spec.name;
    // Compares addresses, so find has to return the table's own entry and not an equal copy.
    EXPECT_EQ(table.find(spec.name), &spec);
  }
}

// The mail hand-off waits for the desktop's mail program: neither the main thread nor the command
// worker (with the hotkey commands) waits with it.
TEST(CommandTable, OnlyTheDownloadTheUpdateCheckAndTheMailHandOffRunOnTheAsyncRuntime) {
  const auto table = application_command_table();
  // The set holds views of the names, so the table has to outlive it.
  std::set<std::string_view> async;
  for (const auto& spec : table.specs()) {
    if (spec.placement == Placement::Async) async.insert(spec.name);
  }
  EXPECT_EQ(async,
            (std::set<std::string_view>{"download_model", "check_for_updates_now", "prepare_diagnostics_email"}));
}

TEST(CommandTable, EveryCommandHasItsWork) {
  const auto table = application_command_table();
  // The dispatcher treats an entry with a null handler as an unknown name, so a gap here would
  // make a listed command unreachable.
  for (const auto& spec : table.specs()) EXPECT_NE(spec.handler, nullptr) << spec.name;
}

// Every command that takes the coordinator lock, and the permission requests that wait for the
// system's answer, run off the main thread.
TEST(CommandTable, CommandsThatWaitRunOnTheCommandWorker) {
  const auto table = application_command_table();
  std::set<std::string_view> worker;
  for (const auto& spec : table.specs()) {
    if (spec.placement == Placement::Worker) worker.insert(spec.name);
  }
  const std::set<std::string_view> expected{"get_settings",
                                            "save_settings",
                                            "update_setting",
                                            "set_autopaste",
                                            "get_runtime_state",
                                            "cancel_recording",
                                            "add_custom_word",
                                            "remove_custom_word",
                                            "update_custom_words",
                                            "get_selected_model",
                                            "set_selected_model",
                                            "change_binding",
                                            "reset_binding",
                                            "suspend_binding",
                                            "resume_binding",
                                            "update_global_hotkey",
                                            "change_recording_mode",
                                            "request_microphone_permission",
                                            "request_accessibility_permission",
                                            "open_accessibility_preferences",
                                            "list_microphones",
                                            "list_output_devices"};
  // Comparing whole sets fails for a command that is missing as well as for one too many.
  EXPECT_EQ(worker, expected);
  for (const auto& spec : table.specs()) {
    for (const auto& param : spec.params) {
      // The list alone would not notice a new command that takes the coordinator but runs on the
      // main thread; this loop does. get_autostart_enabled is the one exception, taking the state
      // without being in the worker list.
      if (param == Param{Injected::CoordinatorState} && spec.name != "get_autostart_enabled") {
        EXPECT_EQ(spec.placement, Placement::Worker) << spec.name;
      }
    }
  }
}

TEST(CommandTable, NamesMatchExactlyAndWholly) {
  testing::DispatchFixture fixture(application_command_table());
  // Each name is one slip away from get_platform, in case, spacing or length, apart from the empty
  // one.
  for (const char* name : {"Get_platform", "get_platform ", " get_platform", "get_platfor", "get_platformx", ""}) {
    auto pending = testing::pending_reply(name);
    EXPECT_FALSE(fixture.dispatcher().dispatch(name, platform::PageJson::object(), "settings", pending.reply)) << name;
    // Read while pending still holds the reply, because dropping an unanswered reply delivers a
    // rejection and would raise the count.
    EXPECT_EQ(*pending.deliveries, 0) << name;
  }
  EXPECT_EQ(unknown_command_text("Get_platform"), "Command Get_platform not found");
}

// An entry without work is not served: the bridge answers it as an unknown name.
TEST(CommandTable, AnEntryWithoutWorkIsNotServed) {
  // The entry stops after its placement, which leaves the handler null.
  testing::DispatchFixture fixture(CommandTable({{"entry_without_work", {}, Placement::Main}}));
  EXPECT_FALSE(fixture.call("entry_without_work", platform::PageJson::object()).has_value());
}

TEST(CommandTable, InstallGivesACommandItsWork) {
  auto table = application_command_table();
  EXPECT_TRUE(table.install("get_platform", [](const platform::PageJson&, const CommandContext&) -> Outcome {
    return platform::PageJson("linux");
  }));
  // No entry has this name, so there is nothing to give work to and install returns false.
  EXPECT_FALSE(table.install("get_platformx", nullptr));
  // The table moves into the fixture, so work has to be installed before this point.
  testing::DispatchFixture fixture(std::move(table));
  EXPECT_EQ(fixture.call("get_platform", platform::PageJson::object()), Outcome(platform::PageJson("linux")));
}

}  // namespace
}  // namespace corva::commands
