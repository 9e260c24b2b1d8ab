// The update check with a scripted updater: the kept offer, announcements once per version,
// portable mode, the periodic checker's schedule and the commands.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "commands/download_update_handlers.hpp"
#include "commands/page_commands.hpp"
#include "commands/update_commands.hpp"
#include "commands/updater_page_commands.hpp"
#include "platform/updater/feed_updater.hpp"
#include "platform/sim/sim_updater.hpp"
#include "platform/sim/sim_webview_shell.hpp"
#include "support/https_test_server.hpp"
#include "support/minisign_test_key.hpp"
#include "support/temp_dir.hpp"
#include "commands/dispatch_fixture.hpp"

namespace corva::commands::update_commands {
namespace {

using platform::AvailableUpdate;
using platform::PageJson;

// Makes an offer in which only the version varies, so two offers of one version yield equal
// payloads. The address and signature are placeholders: the tests that use this helper only check
// for updates and never install one.
AvailableUpdate offer(std::string version) {
  return {"1.0.15", std::move(version), std::nullopt, std::string("Notes"), "https://x/p", "sig", std::nullopt};
}

// Replaces everything the update check reaches outside itself with members of the fixture. The
// lambdas capture this and read the members when called, so a test can change portable_ or
// build_error_ between two checks. For the same reason no copy of env_ may be used after the
// fixture is gone.
class UpdateCommandsTest : public ::testing::Test {
 protected:
  UpdateCommandsTest() {
    // The kept offer and the announced version live outside the fixture. They are reset before and
    // after each test, since a version left over as announced would suppress the event that the
    // next test expects.
    reset_update_state_for_tests();
    env_.build_updater = [this]() -> std::expected<std::shared_ptr<platform::Updater>, std::string> {
      if (build_error_) return std::unexpected(*build_error_);
      return updater_;
    };
    env_.portable_mode = [this] { return portable_; };
    env_.refresh_tray = [this](platform::WebviewShell&) { ++tray_refreshes_; };
    env_.native_notification = [this](std::string_view title,
                                      std::string_view message) -> std::expected<void, std::string> {
      native_.push_back(std::string(title) + ": " + std::string(message));
      return {};
    };
    // Jobs are stored with their delay instead of being run, so a test can look at the schedule
    // and fire a tick by hand without waiting.
    env_.schedule_after = [this](std::chrono::milliseconds delay, std::function<void()> job) {
      scheduled_.emplace_back(delay, std::move(job));
    };
  }
  ~UpdateCommandsTest() override { reset_update_state_for_tests(); }

  std::size_t announcements() const { return shell_.events_named("update-available").size(); }

  platform::sim::SimWebviewShell shell_;
  std::shared_ptr<platform::sim::SimUpdater> updater_ = std::make_shared<platform::sim::SimUpdater>();
  UpdateCheckEnvironment env_;
  std::optional<std::string> build_error_;
  bool portable_ = false;
  int tray_refreshes_ = 0;
  std::vector<std::string> native_;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled_;
};

TEST_F(UpdateCommandsTest, TheSameVersionIsAnnouncedOnce) {
  updater_->answer_checks(std::optional(offer("1.0.16")));
  auto first = check_for_update_and_emit(shell_, env_);
  auto second = check_for_update_and_emit(shell_, env_);
  // Each result has two layers: the outer one says whether the check succeeded, the inner one
  // whether it found an update. Both must hold before the double dereference below.
  ASSERT_TRUE(first && *first && second && *second);
  EXPECT_EQ(**first, **second);
  EXPECT_EQ(announcements(), 1u);
  // The payload leaves out the package address and the signature, and the missing date is written
  // as null rather than omitted.
  EXPECT_EQ(to_json(**first).dump(), R"({"current_version":"1.0.15","version":"1.0.16","date":null,"body":"Notes"})");
  EXPECT_EQ(shell_.events_named("update-available")[0].payload, to_json(**first));
  ASSERT_EQ(shell_.events_named("notification").size(), 1u);
  EXPECT_EQ(shell_.events_named("notification")[0].payload["title"], "Update available");
  // Two checks ran but only one native notification is recorded, so it follows the
  // once-per-version rule just like the page events.
  EXPECT_EQ(native_, std::vector<std::string>{
                         "Update available: Version 1.0.16 is available. Open Settings > General to install it."});
  // The tray is refreshed by every successful check here, including the second one that announced
  // nothing.
  EXPECT_EQ(tray_refreshes_, 2);
  EXPECT_EQ(*read_available_update_state(), **first);
}

TEST_F(UpdateCommandsTest, ACheckWithoutAnUpdateResetsTheAnnouncedVersion) {
  updater_->answer_checks(std::optional(offer("1.0.16")));
  ASSERT_TRUE(check_for_update_and_emit(shell_, env_));
  updater_->answer_checks(std::optional<AvailableUpdate>());
  auto none = check_for_update_and_emit(shell_, env_);
  ASSERT_TRUE(none);
  // Finding no update is a success with an empty inner value, not an error.
  EXPECT_FALSE(*none);
  EXPECT_FALSE(*read_available_update_state());
  EXPECT_EQ(shell_.events_named("update-cleared").size(), 1u);
  updater_->answer_checks(std::optional(offer("1.0.16")));
  ASSERT_TRUE(check_for_update_and_emit(shell_, env_));
  // The check without an update made the code forget that 1.0.16 had been announced, so the same
  // version counts as new: one announcement before the gap and one after it.
  EXPECT_EQ(announcements(), 2u);
}

// The counterpart of the test above: clearing drops the kept offer but remembers the announced
// version. The next check restores the offer silently, and the announcement count stays at one.
TEST_F(UpdateCommandsTest, ClearingKeepsTheAnnouncedVersion) {
  updater_->answer_checks(std::optional(offer("1.0.16")));
  ASSERT_TRUE(check_for_update_and_emit(shell_, env_));
  ASSERT_TRUE(clear_available_update(shell_, env_));
  EXPECT_FALSE(*read_available_update_state());
  EXPECT_EQ(shell_.events_named("update-cleared").size(), 1u);
  ASSERT_TRUE(check_for_update_and_emit(shell_, env_));
  EXPECT_TRUE(*read_available_update_state());
  EXPECT_EQ(announcements(), 1u);
  // One refresh each for the first check, the clearing and the second check.
  EXPECT_EQ(tray_refreshes_, 3);
}

TEST_F(UpdateCommandsTest, PortableModeClearsWithoutAskingTheFeed) {
  portable_ = true;
  // Plants a kept offer directly, so that the portable check has something to clear without the
  // updater ever being asked.
  ASSERT_TRUE(write_available_update_state(UpdateAvailableEventPayload{"1.0.15", "1.0.16", {}, {}}, false));
  auto reply = check_for_update_and_emit(shell_, env_);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(*reply);
  EXPECT_EQ(updater_->checks(), 0);
  // Unlike clear_available_update in the test above, this path clears the offer and tells the page
  // but leaves the tray alone.
  EXPECT_EQ(tray_refreshes_, 0);
  EXPECT_EQ(shell_.events_named("update-cleared").size(), 1u);
  EXPECT_FALSE(*read_available_update_state());

  // The copied environment still points at this fixture through its lambdas, so it sees portable_
  // as true, and not even the first tick is scheduled.
  start_auto_update_checker(nullptr, nullptr, std::make_shared<UpdateCheckEnvironment>(env_));
  EXPECT_TRUE(scheduled_.empty());
}

TEST_F(UpdateCommandsTest, FailuresCarryTheirContextAndKeepTheOffer) {
  updater_->answer_checks(std::optional(offer("1.0.16")));
  ASSERT_TRUE(check_for_update_and_emit(shell_, env_));
  updater_->answer_checks(std::unexpected(std::string("network down")));
  auto failed = check_for_update_and_emit(shell_, env_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Update check failed: network down");
  // A failed check says nothing about whether the offer still stands, so the earlier one is kept.
  EXPECT_TRUE(*read_available_update_state());
  // Set after the updater has already worked, this makes the next build fail. The error prefix
  // separates a failure to create the updater from a failed check.
  build_error_ = "no update endpoint is configured";
  EXPECT_EQ(check_for_update_and_emit(shell_, env_).error(),
            "Failed to create updater: no update endpoint is configured");
}

TEST_F(UpdateCommandsTest, ThePeriodicCheckerWaits45SecondsThenSixHours) {
  auto shell = std::make_shared<platform::sim::SimWebviewShell>();
  updater_->answer_checks(std::optional(offer("1.0.16")));
  start_auto_update_checker(shell, nullptr, std::make_shared<UpdateCheckEnvironment>(env_));
  ASSERT_EQ(scheduled_.size(), 1u);
  EXPECT_EQ(scheduled_[0].first, std::chrono::seconds(45));
  // The job is moved out of the vector before it runs because it appends the next tick to that
  // same vector. Growing the vector could relocate the function while it is still executing.
  auto tick = std::move(scheduled_[0].second);
  tick();  // without a coordinator the tick is skipped, the next one scheduled
  EXPECT_EQ(updater_->checks(), 0);
  ASSERT_EQ(scheduled_.size(), 2u);
  // Six hours in seconds: 6 * 3,600 = 21,600.
  EXPECT_EQ(scheduled_[1].first, std::chrono::seconds(21'600));
  // Dropping this pointer has to end the shell's life, so the scheduled job must not own it. If it
  // did, the checks would go on rescheduling themselves.
  shell.reset();
  auto last = std::move(scheduled_[1].second);
  last();  // the shell is gone: the checks end
  // The count stays at two: a tick that finds no shell does not schedule another.
  EXPECT_EQ(scheduled_.size(), 2u);
}

TEST_F(UpdateCommandsTest, TheCommandsAnswerThroughTheTable) {
  // The page commands and the download and update commands are added to the basic table before the
  // fixture takes it over by move.
  CommandTable table = application_command_table();
  install_page_commands(table);
  install_download_and_update_commands(table);
  // The commands receive no environment with a call, so the scripted one is set for them here and
  // stays in force until it is replaced.
  configure_update_checks(env_);
  testing::DispatchFixture fixture(std::move(table));
  EXPECT_EQ(*fixture.call("get_available_update", PageJson::object()), PageJson(nullptr));
  EXPECT_EQ(fixture.call("debug_set_available_update", PageJson{{"version", "9.9.9"}})->error(),
            "debug_set_available_update is only available in debug builds");
  // Puts the system environment back before the fixture is destroyed; otherwise the configured
  // lambdas would keep a dangling this.
  configure_update_checks(UpdateCheckEnvironment::system());
}

// The page's install road: the shell updater over a loopback feed, progress events tagged with
// the page's id, then the restart, which ends in a re-exec.
class RecordingRelauncher final : public platform::Relauncher {
 public:
  // Only counts the calls, so the test can follow the restart to its end without replacing the
  // test process.
  std::expected<void, std::string> relaunch() override {
    ++relaunches;
    return {};
  }
  int relaunches = 0;
};

TEST(UpdaterPageCommands, AGoodInstallIsFollowedByTheRestart) {
  corva::testing::HttpsTestServer server;
  corva::testing::MinisignTestKey key;
  corva::testing::TempDir folder;
  const std::string package(70'000, 'E');
  server.routes().Get("/package", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(package, "application/octet-stream");
  });
  // The signature covers the exact package bytes, and its comment names the file, the target with
  // this build's architecture, and the version that the feed offers.
  const std::string signature = key.sign(package, "timestamp:1700000000\tfile:corvane target:linux-" +
                                                      std::string(platform::build_architecture()) + " version:1.0.16");
  // The server treats route patterns as regular expressions, so the dots of the version are
  // escaped. The path is what the endpoint template below becomes once target, architecture and
  // current version are filled in.
  const std::string feed_path = "/api/updates/linux/" + std::string(platform::build_architecture()) + R"(/1\.0\.15)";
  server.routes().Get(feed_path, [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        nlohmann::json{{"version", "1.0.16"}, {"url", server.url("/package")}, {"signature", signature}}.dump(),
        "application/json");
  });
  // Stands for the installed program. Its short content differs from the package, so the
  // comparison after the install shows a real replacement.
  std::ofstream(folder.path() / "corvane") << "old";
  platform::UpdaterConfig config;
  config.endpoints = {server.url("/api/updates/{{target}}/{{arch}}/{{current_version}}")};
  config.public_key = key.public_key_file();
  config.current_version = "1.0.15";
  // The server's own CA file lets the client accept its certificate.
  config.http.ca_file = server.ca_file();
  config.executable = folder.path() / "corvane";
  // Each call creates a new updater from config, which is captured by reference and so must
  // outlive the factory.
  const UpdaterFactory factory = [&]() -> std::expected<std::shared_ptr<platform::Updater>, std::string> {
    auto made = platform::FeedUpdater::create(config);
    if (!made) return std::unexpected(made.error());
    return std::shared_ptr<platform::Updater>(std::move(*made));
  };
  platform::sim::SimWebviewShell shell;

  auto checked = run_updater_page_command(shell, factory, "plugin:updater|check", PageJson::object());
  ASSERT_TRUE(checked) << checked.error();
  // Date and body are null because the feed's answer has neither. The keys are in camel case here,
  // unlike the snake case of the update-available payload.
  EXPECT_EQ(checked->dump(), R"({"currentVersion":"1.0.15","version":"1.0.16","date":null,"body":null})");

  // The page names the version it wants to install. The feed offers 1.0.16, so a request for
  // 1.0.17 is refused instead of installing whatever is current.
  auto wrong = run_updater_page_command(shell, factory, "plugin:updater|download_and_install",
                                        PageJson{{"progressId", "p1"}, {"version", "1.0.17"}});
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("no longer offered"), std::string::npos);

  auto installed = run_updater_page_command(shell, factory, "plugin:updater|download_and_install",
                                            PageJson{{"progressId", "p1"}, {"version", "1.0.16"}});
  ASSERT_TRUE(installed) << installed.error();
  const auto events = shell.events_named("corva://updater-progress");
  // One Started and one Finished leave at least one event in between; how many there are depends
  // on how the download is split, so only a minimum is checked.
  ASSERT_GE(events.size(), 3u);
  // The content length is the package size of 70,000 bytes, and the id is the progressId from the
  // request, which lets the page match events to its own install.
  EXPECT_EQ(events.front().payload.dump(), R"({"id":"p1","event":"Started","data":{"contentLength":70000}})");
  EXPECT_EQ(events.back().payload.dump(), R"({"id":"p1","event":"Finished","data":{}})");
  std::ifstream replaced(folder.path() / "corvane", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), package);

  // The restart command only marks the shell. The relaunch itself is a separate step that reads
  // this mark.
  ASSERT_TRUE(run_updater_page_command(shell, factory, "plugin:process|restart", PageJson::object()));
  EXPECT_TRUE(shell.restart_requested());
  RecordingRelauncher relauncher;
  // Without a request the call still succeeds but must not touch the relauncher, so the count
  // stays at zero until the shell's own flag is passed in.
  ASSERT_TRUE(relaunch_if_requested(false, relauncher));
  EXPECT_EQ(relauncher.relaunches, 0);
  ASSERT_TRUE(relaunch_if_requested(shell.restart_requested(), relauncher));
  EXPECT_EQ(relauncher.relaunches, 1);
}

}  // namespace
}  // namespace corva::commands::update_commands
