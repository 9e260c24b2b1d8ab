/*
 * Runs the Linux desktop backends without needing a desktop: autostart entries go into a temporary
 * home, and pactl commands go to a recording process runner that replays queued results in order.
 * Other tests point environment variables at a sound server, session bus or X display that cannot
 * be reached, and expect an error or a plain "not trusted" answer. Those variables are set through
 * scoped objects created before the backend under test, so the backend sees them and they last
 * until the test ends.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/linux/libnotify_notification_center.hpp"
#include "platform/linux/pactl_output_mute.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/xtest_accessibility_trust.hpp"
#include "platform/output_command.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/process_fake.hpp"
#include "support/read_file.hpp"

namespace corva::platform::linux_desktop {
namespace {

using Argv = std::vector<std::vector<std::string>>;
using corva::testing::ScopedEnv;
using corva::testing::TempDir;

// No sound server and no session bus can be reached under these addresses.
constexpr const char* NO_PULSE_SERVER = "unix:/nonexistent/corva-test/pulse";
constexpr const char* NO_SESSION_BUS = "unix:path=/nonexistent/corva-test/bus";

using corva::testing::read_file;

// An empty or relative XDG_CONFIG_HOME counts as unset and falls back to ".config" in the home
// folder. With neither variable there is no path at all, so callers must check the result before
// using it.
TEST(XdgAutostart, EntryPathFollowsXdgConfigHomeThenHome) {
  const std::filesystem::path name(AUTOSTART_ENTRY_NAME);
  EXPECT_EQ(autostart_entry_path("/cfg", "/home/u"), "/cfg/autostart" / name);
  EXPECT_EQ(autostart_entry_path(std::nullopt, "/home/u"), "/home/u/.config/autostart" / name);
  EXPECT_EQ(autostart_entry_path("", "/home/u"), "/home/u/.config/autostart" / name);
  EXPECT_EQ(autostart_entry_path("relative/cfg", "/home/u"), "/home/u/.config/autostart" / name);
  EXPECT_FALSE(autostart_entry_path(std::nullopt, std::nullopt));
}

// Two layers of escaping apply. Quoting puts a backslash before a double quote, dollar, backtick
// or backslash, then the string value rules double each backslash. So "$" becomes two backslashes
// and "$", and one backslash becomes four. "%" is doubled because a single one starts a field
// code.
TEST(XdgAutostart, ExecQuotesAndEscapesTheProgramPath) {
  EXPECT_EQ(desktop_entry_text("/opt/Corvane App/bin/cor\"va$ne`x\\y%z"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Corvane\n"
            "Exec=\"/opt/Corvane App/bin/cor\\\\\"va\\\\$ne\\\\`x\\\\\\\\y%%z\"\n");
}

// A newline would end the Exec line in the middle of the path, and the byte 0xff is not valid
// UTF-8. Both are refused, since no escaping shown here could carry them.
TEST(XdgAutostart, PathsThatCannotBeWrittenAreRefused) {
  for (const std::string& path : {std::string("/opt/a\nb"), std::string("/opt/\xff")}) {
    const auto text = desktop_entry_text(path);
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().ends_with("cannot be written to an autostart entry"));
  }
}

// The new home holds no ".config/autostart" yet, so writing must create the folders too. The file
// has to match `desktop_entry_text` exactly.
TEST(XdgAutostart, WrittenAndRemovedInATemporaryHome) {
  TempDir home;
  const auto entry = autostart_entry_path(std::nullopt, home.path().string());
  ASSERT_TRUE(entry);
  EXPECT_FALSE(autostart_entry_exists(*entry));
  ASSERT_TRUE(write_autostart_entry(*entry, "/usr/bin/corvane"));
  EXPECT_TRUE(autostart_entry_exists(*entry));
  EXPECT_EQ(read_file(*entry), *desktop_entry_text("/usr/bin/corvane"));
  ASSERT_TRUE(remove_autostart_entry(*entry));
  EXPECT_FALSE(autostart_entry_exists(*entry));
  EXPECT_TRUE(remove_autostart_entry(*entry));  // removing twice is fine
}

// The program read back from an entry is the one written, whatever its path holds.
TEST(XdgAutostart, TheEntrysProgramReadsBackAsWritten) {
  TempDir home;
  const auto entry = *autostart_entry_path(std::nullopt, home.path().string());
  // A missing file and an entry without an Exec line both read as no program, so a caller cannot
  // tell the two apart from this result.
  EXPECT_EQ(autostart_entry_program(entry), std::nullopt);
  // Reading must undo both escape layers in reverse order. "%f" is the telling case: if its
  // percent sign were not doubled on writing, it would be a field code and not part of the path.
  for (const std::filesystem::path program :
       {"/usr/bin/corvane", "/opt/Corvane App/bin/cor\"va$ne`x\\y%z%%", "/home/u/bau \u00e9 %f/'quoted'"}) {
    ASSERT_TRUE(write_autostart_entry(entry, program));
    EXPECT_EQ(autostart_entry_program(entry), program);
  }
  // Opening the stream truncates the entry left by the loop, so no old Exec line remains.
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Corvane\n";
  EXPECT_EQ(autostart_entry_program(entry), std::nullopt);
}

TEST(XdgAutostart, FolderThatCannotBeCreatedIsReported) {
  TempDir home;
  // A plain file named ".config" blocks the creation of ".config/autostart" below it.
  std::ofstream(home.path() / ".config") << "a file where the folder should be";
  const auto entry = autostart_entry_path(std::nullopt, home.path().string());
  const auto written = write_autostart_entry(*entry, "/usr/bin/corvane");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("Failed to create autostart directory '"));
}

TEST(PactlOutputMute, ArgumentListsAndOutputRule) {
  util::RecordingProcessRunner runner;
  PactlOutputMute output(runner);
  runner.push_exit(0, "Mute: no\n");
  // Muting takes two commands, a query and then a set to 1. The value returned is the state before
  // the change, here "no", so a caller can restore it later.
  EXPECT_EQ(output.mute_reporting_previous(), false);
  runner.push_exit(0, "Mute: yes\n");
  EXPECT_EQ(output.is_muted(), true);
  EXPECT_TRUE(output.set_muted(false));
  // The C locale keeps pactl's answer in English; a translated "yes" would not be recognised.
  const std::vector<std::string> get = {"env", "LC_ALL=C", "pactl", "get-sink-mute", "@DEFAULT_SINK@"};
  EXPECT_EQ(runner.argvs(), (Argv{get,
                                  {"env", "LC_ALL=C", "pactl", "set-sink-mute", "@DEFAULT_SINK@", "1"},
                                  get,
                                  {"env", "LC_ALL=C", "pactl", "set-sink-mute", "@DEFAULT_SINK@", "0"}}));
  EXPECT_TRUE(pactl_output_means_muted(" Mute: yes \n"));
  EXPECT_FALSE(pactl_output_means_muted("Mute: no"));
  // Output without a "yes" counts as not muted, even when it is empty.
  EXPECT_FALSE(pactl_output_means_muted(""));
}

TEST(PactlOutputMute, FailedQueryDoesNotMute) {
  util::RecordingProcessRunner runner;
  PactlOutputMute output(runner);
  runner.push_exit(1, "", "Connection failure: Connection refused\n");
  EXPECT_EQ(output.mute_reporting_previous(),
            std::unexpected(std::string("pactl failed: Connection failure: Connection refused\n")));
  // A single call means the set command was never sent: if the earlier state cannot be read, the
  // output stays as it was.
  EXPECT_EQ(runner.call_count(), 1u);
}

TEST(PactlOutputMute, NoSoundServerFailsCleanly) {
  ScopedEnv server("PULSE_SERVER", NO_PULSE_SERVER);
  // This one starts real processes, so only the start of the message is fixed; the rest depends on
  // what the machine prints.
  PactlOutputMute output(util::system_process_runner());
  const auto muted = output.is_muted();
  ASSERT_FALSE(muted);
  EXPECT_TRUE(muted.error().starts_with("pactl failed: ")) << muted.error();
  EXPECT_FALSE(output.mute_reporting_previous());
  EXPECT_FALSE(output.set_muted(false));
}

TEST(OutputCommand, TimeOutAndUnreadableErrorOutput) {
  util::RecordingProcessRunner runner;
  // Both the signal and the timeout are set, as for a process killed at its limit. The message
  // must name the time limit and not the signal.
  util::ProcessOutput killed;
  killed.signal = 9;
  killed.timed_out = true;
  runner.push_result(killed);
  // The invalid byte 0xff must come out as the replacement character U+FFFD, which is ef bf bd in
  // UTF-8, so the error text remains valid UTF-8.
  runner.push_exit(2, "", "bad \xff byte");
  EXPECT_EQ(run_output_command(runner, "tool", "tool", {}),
            std::unexpected(std::string("tool failed: no answer within 5 s")));
  EXPECT_EQ(run_output_command(runner, "tool", "tool", {}),
            std::unexpected(std::string("tool failed: bad \xef\xbf\xbd byte")));
  EXPECT_EQ(runner.calls()[0].time_limit, std::chrono::milliseconds(OUTPUT_COMMAND_TIME_LIMIT));
}

TEST(LibnotifyNotificationCenter, NoNotificationServiceFailsCleanly) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", NO_SESSION_BUS);
  ScopedEnv display("DISPLAY", std::nullopt);
  LibnotifyNotificationCenter center;
  // Binding may already fail without a bus, which is accepted if it gives a reason. If binding
  // succeeds, the failure has to show up on delivery.
  if (auto bound = center.bind_application("com.corva.app"); !bound) {
    EXPECT_FALSE(bound.error().empty());
    return;
  }
  const auto delivered = center.deliver("Title", "");
  ASSERT_FALSE(delivered);
  EXPECT_FALSE(delivered.error().empty());
}

TEST(XTestAccessibilityTrust, NoReachableDisplayIsNotTrusted) {
  // Covers both a missing DISPLAY and one naming a server that is not expected to exist. Each
  // query must answer false in both cases.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>(":977")}) {
    ScopedEnv display("DISPLAY", value);
    XTestAccessibilityTrust trust;
    EXPECT_FALSE(trust.is_process_trusted());
    EXPECT_FALSE(trust.is_process_trusted_with_options(false));
    EXPECT_FALSE(trust.preflight_post_event_access());
    EXPECT_FALSE(trust.request_post_event_access());
  }
}

}  // namespace
}  // namespace corva::platform::linux_desktop
