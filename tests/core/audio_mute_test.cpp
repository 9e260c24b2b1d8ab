/*
 * Follows the muting of the system output around a recording, at two levels: the exact osascript
 * command lines with their parsed output, and the manager's decisions over an in-memory output.
 * Muting records whether the output was muted before, and only a mute the application applied
 * itself leaves a marker file in the data folder. Restoring and the safeguard ensure_unmuted() act
 * on that record, so a mute set by the user is left alone. The marker outlives the manager, which
 * lets the next start undo a mute left by a crash.
 */
#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "core/audio_mute.hpp"
#include "core/audio_mute_osascript.hpp"
#include "platform/sim/sim_output_mute.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"
#include "util/process_fake.hpp"

namespace corva::core {
namespace {

using audio_mute::LOG_TARGET;
using platform::sim::SimOutputMute;
using util::log::Level;
using Argv = std::vector<std::vector<std::string>>;

// One script reads the earlier state, mutes and then prints that state. The read has to come
// before the mute, or the answer would always be true.
const std::vector<std::string> MUTE_ARGV = {"osascript",
                                            "-e",
                                            "set prevMuted to output muted of (get volume settings)",
                                            "-e",
                                            "set volume output muted true",
                                            "-e",
                                            "return prevMuted"};
const std::vector<std::string> UNMUTE_ARGV = {"osascript", "-e", "set volume output muted false"};
const std::vector<std::string> QUERY_ARGV = {"osascript", "-e", "output muted of (get volume settings)"};
constexpr std::string_view RECOVERED = "Crash recovery: System audio was muted, restored to unmuted (macOS)";

// Lets debug messages through for the life of a test. The member initialiser runs before the
// constructor body, so saved holds the earlier level that the destructor puts back.
struct DebugLevel {
  util::log::Level saved = util::log::max_level();
  DebugLevel() { util::log::set_max_level(util::log::Level::Debug); }
  ~DebugLevel() { util::log::set_max_level(saved); }
};

// A manager over the osascript form, answering from a recording runner.
struct OsascriptFixture {
  DebugLevel level;
  testing::TempDir data;
  util::RecordingProcessRunner runner;
  // Declared last because it is built from the runner and the folder above, and so it is destroyed
  // before them.
  AudioMuteManager manager{std::make_shared<audio_mute::OsascriptOutputMute>(runner), data.path()};
};

// A manager over an in-memory output.
struct SimFixture {
  DebugLevel level;
  testing::TempDir data;
  // Shared with the manager, so a test can change the output behind the manager's back and count
  // the calls that reach it.
  std::shared_ptr<SimOutputMute> output = std::make_shared<SimOutputMute>();
  AudioMuteManager manager{output, data.path()};

  std::filesystem::path marker() const { return data.path() / audio_mute::MUTE_MARKER_FILE_NAME; }
};

// Five runs are expected: mute, restore, mute, query, unmute. Only the runs whose output matters
// get a scripted answer; the restore succeeds without one. The "false" printed by a mute makes it
// the application's own, which is why the safeguard goes on to query and unmute.
TEST(AudioMuteScripts, ArgumentListsOfMuteRestoreAndSafeguard) {
  OsascriptFixture f;
  f.runner.push_exit(0, "false\n");  // mute: the output was not muted before
  ASSERT_TRUE(f.manager.mute());
  ASSERT_TRUE(f.manager.restore());
  f.runner.push_exit(0, "false\n");  // mute
  ASSERT_TRUE(f.manager.mute());
  f.runner.push_exit(0, "true\n");  // safeguard query: still muted
  f.manager.ensure_unmuted();
  EXPECT_EQ(f.runner.argvs(), (Argv{MUTE_ARGV, UNMUTE_ARGV, MUTE_ARGV, QUERY_ARGV, UNMUTE_ARGV}));
  // Each run is waited for, with a limit of at most ten seconds, so a script that hangs cannot
  // hold up the caller for longer.
  for (const auto& call : f.runner.calls()) {
    EXPECT_TRUE(call.wait);
    ASSERT_TRUE(call.time_limit);
    EXPECT_LE(*call.time_limit, std::chrono::seconds(10));
  }
}

TEST(AudioMuteScripts, SetSystemMuted) {
  util::RecordingProcessRunner runner;
  audio_mute::OsascriptOutputMute output(runner);
  ASSERT_TRUE(audio_mute::set_system_muted(output, false));
  ASSERT_TRUE(audio_mute::set_system_muted(output, true));
  // Setting the state directly does not ask for the earlier one, so its mute command is shorter
  // than MUTE_ARGV.
  EXPECT_EQ(runner.argvs(), (Argv{UNMUTE_ARGV, {"osascript", "-e", "set volume output muted true"}}));
}

TEST(AudioMuteScripts, OutputRule) {
  struct Case {
    std::string output;
    bool muted;
  };
  // White space around the output is dropped and case is ignored, but the rest must be exactly the
  // word true. Anything else, such as "1", "truee", empty output or a byte that is not UTF-8,
  // means not muted.
  const Case cases[] = {{"true", true},   {"TRUE", true},  {"  true \n", true}, {"True\r\n", true},
                        {"false", false}, {"yes", false},  {"", false},         {"truee", false},
                        {"t rue", false}, {"\xff", false}, {"1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(audio_mute::script_output_means_muted(c.output), c.muted);
  }
}

TEST(AudioMuteScripts, FailingOrMissingOsascript) {
  OsascriptFixture f;
  util::log::CaptureSink capture;
  // First the program cannot be started at all, then it runs and exits with 1. In the second case
  // its error output becomes the message, with the final line break kept.
  f.runner.push_result(std::unexpected(util::IoError::from_errno(ENOENT)));
  auto missing = f.manager.mute();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Platform error: osascript failed: No such file or directory (os error 2)");
  EXPECT_TRUE(capture.contains(Level::Error, "corva::errors",
                               "Platform error: osascript failed: No such file or directory (os error 2)"));

  f.runner.push_exit(1, "", "execution error: boom (-1)\n");
  auto failed = f.manager.mute();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Platform error: osascript failed: execution error: boom (-1)\n");
  // Neither failure leaves a trace in the manager, so a later restore has nothing to undo.
  EXPECT_FALSE(f.manager.is_muted());
  EXPECT_EQ(f.manager.was_muted_before(), std::nullopt);
}

TEST(AudioMuteManager, OutputMutedByTheUserStaysMuted) {
  SimFixture f;
  f.output->set_system_muted_state(true);
  ASSERT_TRUE(f.manager.mute());
  EXPECT_TRUE(f.manager.is_muted());
  EXPECT_EQ(f.manager.was_muted_before(), true);
  // No marker, because the application did not change the output: it was muted already. The
  // restore below then only forgets the recording's state and leaves the output muted.
  EXPECT_FALSE(std::filesystem::exists(f.marker()));
  ASSERT_TRUE(f.manager.restore());
  EXPECT_TRUE(f.output->system_muted());
  EXPECT_FALSE(f.manager.is_muted());
  EXPECT_EQ(f.manager.was_muted_before(), std::nullopt);
  f.manager.ensure_unmuted();
  EXPECT_TRUE(f.output->system_muted());
}

TEST(AudioMuteManager, OutputMutedForTheRecordingIsRestored) {
  SimFixture f;
  ASSERT_TRUE(f.manager.mute());
  EXPECT_TRUE(f.output->system_muted());
  EXPECT_EQ(f.manager.was_muted_before(), false);
  // Here the output went from unmuted to muted through the manager, so the marker exists until the
  // restore succeeds.
  EXPECT_TRUE(std::filesystem::exists(f.marker()));
  ASSERT_TRUE(f.manager.restore());
  EXPECT_FALSE(f.output->system_muted());
  EXPECT_FALSE(f.manager.is_muted());
  EXPECT_FALSE(std::filesystem::exists(f.marker()));
}

TEST(AudioMuteManager, SecondMuteIsANoOp) {
  SimFixture f;
  ASSERT_TRUE(f.manager.mute());
  // Unmuted from outside while the manager still considers it muted. The second mute() relies on
  // the manager's own state, so the count of mute calls stays at one.
  f.output->set_system_muted_state(false);
  ASSERT_TRUE(f.manager.mute());
  EXPECT_EQ(f.output->calls().mute, 1);
  EXPECT_EQ(f.manager.was_muted_before(), false);
}

TEST(AudioMuteManager, SafeguardLeavesAMuteTheUserSet) {
  SimFixture f;
  f.output->set_system_muted_state(true);  // muted outside the application
  f.manager.ensure_unmuted();
  EXPECT_TRUE(f.output->system_muted());
  // Without a record or a marker the safeguard does not even ask for the current state.
  EXPECT_EQ(f.output->calls().query, 0);
  EXPECT_EQ(f.output->calls().set, 0);
}

TEST(AudioMuteManager, SafeguardUndoesAMuteThisManagerApplied) {
  SimFixture f;
  ASSERT_TRUE(f.manager.mute());
  util::log::CaptureSink capture;
  f.manager.ensure_unmuted();
  EXPECT_FALSE(f.output->system_muted());
  EXPECT_TRUE(capture.contains(Level::Debug, LOG_TARGET, RECOVERED));
  EXPECT_FALSE(std::filesystem::exists(f.marker()));
  // The record of the applied mute is spent: a mute the user sets now is left alone.
  f.output->set_system_muted_state(true);
  f.manager.ensure_unmuted();
  EXPECT_TRUE(f.output->system_muted());
}

TEST(AudioMuteManager, CrashWhileMutedIsRepairedAtTheNextStart) {
  SimFixture f;
  {
    // A separate manager on the same output and folder. Its destructor leaves both the mute and
    // the marker, so next_start, which has no memory of the mute, learns of it from the file
    // alone.
    AudioMuteManager crashed(f.output, f.data.path());
    ASSERT_TRUE(crashed.mute());
  }  // ends without restoring, as a crash would
  ASSERT_TRUE(std::filesystem::exists(f.marker()));
  AudioMuteManager next_start(f.output, f.data.path());
  util::log::CaptureSink capture;
  next_start.ensure_unmuted();
  EXPECT_FALSE(f.output->system_muted());
  EXPECT_TRUE(capture.contains(Level::Debug, LOG_TARGET, RECOVERED));
  EXPECT_FALSE(std::filesystem::exists(f.marker()));
}

TEST(AudioMuteManager, StaleMarkerWithAnUnmutedOutputIsCleared) {
  SimFixture f;
  // A marker can be out of date, for instance when the user has already unmuted. The safeguard
  // therefore queries first: one query, no change to the output, and the marker is removed.
  std::ofstream(f.marker()) << "muted\n";
  f.manager.ensure_unmuted();
  EXPECT_EQ(f.output->calls().query, 1);
  EXPECT_EQ(f.output->calls().set, 0);
  EXPECT_FALSE(std::filesystem::exists(f.marker()));
}

TEST(AudioMuteManager, FailedRestoreKeepsTheRecordAndTheSafeguardRetries) {
  SimFixture f;
  ASSERT_TRUE(f.manager.mute());
  f.output->fail_with("osascript failed: boom");
  util::log::CaptureSink capture;
  const auto restored = f.manager.restore();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().display(), "Platform error: osascript failed: boom");
  // The state survives the failed restore, so the mute can still be undone later.
  EXPECT_TRUE(f.manager.is_muted());
  EXPECT_EQ(f.manager.was_muted_before(), false);

  f.manager.ensure_unmuted();  // the query fails: logged by the error, nothing else
  // One message comes from the restore and one from the query. A failed query does not tell
  // whether the output is muted, so the marker stays for another try.
  EXPECT_EQ(capture.count("Platform error: osascript failed: boom"), 2u);
  EXPECT_TRUE(std::filesystem::exists(f.marker()));

  f.output->fail_with(std::nullopt);
  f.manager.ensure_unmuted();
  EXPECT_FALSE(f.output->system_muted());
}

TEST(AudioMuteManager, SafeguardLogsAFailedUnmute) {
  OsascriptFixture f;
  // The answers are used in the order they are pushed: mute, then the safeguard's query, then its
  // unmute, which fails.
  f.runner.push_exit(0, "false");
  ASSERT_TRUE(f.manager.mute());
  f.runner.push_exit(0, "true");
  f.runner.push_exit(1, "", "denied");
  util::log::CaptureSink capture;
  f.manager.ensure_unmuted();
  EXPECT_TRUE(capture.contains(Level::Error, LOG_TARGET,
                               "Crash recovery: Failed to restore muted system audio on macOS: Platform error: "
                               "osascript failed: denied"));
  // Still recorded as the application's mute, so another call of the safeguard can try again.
  EXPECT_TRUE(f.manager.mute_applied_by_app());
}

TEST(AudioMuteManager, WithoutADataFolderTheRecordIsKeptInMemory) {
  DebugLevel level;
  auto output = std::make_shared<SimOutputMute>();
  // With no folder there is no marker file. The safeguard works from memory within this manager,
  // but a later one would have no file to learn from.
  AudioMuteManager manager(output, std::nullopt);
  ASSERT_TRUE(manager.mute());
  EXPECT_TRUE(manager.mute_applied_by_app());
  manager.ensure_unmuted();
  EXPECT_FALSE(output->system_muted());
  EXPECT_FALSE(manager.mute_applied_by_app());
}

TEST(AudioMuteManager, CreationIsLogged) {
  DebugLevel level;
  // Level and capture must be in place before the manager, since the message is logged while it is
  // being constructed.
  util::log::CaptureSink capture;
  AudioMuteManager manager(std::make_shared<SimOutputMute>(), std::nullopt);
  EXPECT_TRUE(capture.contains(Level::Debug, LOG_TARGET, "AudioMuteManager created (macOS)"));
}

}  // namespace
}  // namespace corva::core
