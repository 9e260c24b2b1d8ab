/*
 * Exercises starting the application at login through a launch agent, without touching the real
 * user account: environment, child processes and program paths come from a replaceable platform
 * object. Enabling finds the user id, the agent's path and the program, writes the property list,
 * and asks launchctl to drop a loaded agent; disabling removes the file and does the same. Errors
 * in finding the id, path or program, or in creating the folder, are returned to the caller, while
 * a failing launchctl is only logged. Whether autostart is enabled depends on the file's existence
 * alone.
 */
#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/autostart.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"
#include "util/process_fake.hpp"
#include "support/read_file.hpp"

namespace corva::core {
namespace {

using autostart::LOG_TARGET;
using util::log::Level;
using Argv = std::vector<std::vector<std::string>>;

// The 501 has to match the UID that the fixture puts in its environment.
const std::string SERVICE = "gui/501/com.corva.app.autostart";
const std::vector<std::string> BOOTOUT = {"launchctl", "bootout", "gui/501", SERVICE};

using corva::testing::read_file;

// Builds a platform whose answers come from this object's own fields. The callbacks look them up
// when called, so a test can still change env or executable after construction. They capture this,
// so the object has to stay where it was built and is not to be copied or moved.
struct AutostartFixture {
  testing::TempDir temp;
  std::map<std::string, std::string> env;
  util::RecordingProcessRunner runner;
  std::filesystem::path executable;
  autostart::AutostartPlatform platform;

  AutostartFixture() {
    env["HOME"] = (temp.path() / "home").string();
    env["UID"] = "501";
    executable = temp.path() / "build" / "corvane";
    platform.getenv = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    platform.runner = &runner;
    platform.executable_path = [this]() -> std::expected<std::filesystem::path, util::IoError> { return executable; };
    // Only the path is set and the folder is not created. Unless create_preferred() is called, the
    // program choice falls through to the running executable.
    platform.preferred_program_dir = temp.path() / "Applications" / "Corvane.app" / "Contents" / "MacOS";
  }

  std::filesystem::path plist() const {
    return temp.path() / "home" / "Library" / "LaunchAgents" / "com.corva.app.autostart.plist";
  }
  // A plain text file is enough to be chosen; the selection does not need a program that can run.
  void create_preferred(const std::string& name) {
    std::filesystem::create_directories(platform.preferred_program_dir);
    std::ofstream(platform.preferred_program_dir / name) << "binary";
  }
};

// All five special characters of XML are escaped. The path already contains the text "&amp;",
// which must become "&amp;amp;": the input is taken literally, or reading the list back would give
// a different path.
TEST(LaunchAgent, PlistBytesWithEscapedProgramPath) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>com.corva.app.autostart</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>/Users/a&amp;b/&lt;new&gt;/&quot;x&quot; &apos;y&apos;/&amp;amp;/Corvane</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "</dict>\n"
      "</plist>\n";
  EXPECT_EQ(autostart::launch_agent_plist("/Users/a&b/<new>/\"x\" 'y'/&amp;/Corvane"), expected);
}

TEST(LaunchAgent, EnableWritesTheAgentAndBootsOutALoadedOne) {
  AutostartFixture f;
  util::log::CaptureSink capture;
  ASSERT_TRUE(autostart::set_launch_agent_autostart(true, f.platform));
  EXPECT_EQ(read_file(f.plist()), autostart::launch_agent_plist(f.executable.string()));
  // The bootout is the only command, and it runs even when no agent was there before. Nothing
  // loads the new agent now, which fits the "next login" in the log text.
  EXPECT_EQ(f.runner.argvs(), (Argv{BOOTOUT}));
  EXPECT_TRUE(f.runner.calls()[0].wait);
  // Waiting is bounded, so a launchctl that hangs cannot block the caller without end.
  EXPECT_EQ(f.runner.calls()[0].time_limit, std::chrono::milliseconds(autostart::CHILD_TIME_LIMIT));
  EXPECT_TRUE(
      capture.contains(Level::Info, LOG_TARGET,
                       fmt::format("[AUTOSTART] Enabled macOS autostart (next login) with launch agent '{}' -> {}",
                                   f.plist().string(), f.executable.string())));
  EXPECT_EQ(autostart::is_launch_agent_enabled(f.platform), true);
  // Enabling again rewrites the same file.
  ASSERT_TRUE(autostart::set_launch_agent_autostart(true, f.platform));
  EXPECT_EQ(read_file(f.plist()), autostart::launch_agent_plist(f.executable.string()));
}

TEST(LaunchAgent, DisableRemovesTheAgentAndSucceedsWithoutOne) {
  AutostartFixture f;
  ASSERT_TRUE(autostart::set_launch_agent_autostart(true, f.platform));
  util::log::CaptureSink capture;
  ASSERT_TRUE(autostart::set_launch_agent_autostart(false, f.platform));
  // The second call finds no file and still succeeds, so disabling can be repeated freely. Each
  // call sends its own bootout: one from enabling and two from disabling make the three below.
  ASSERT_TRUE(autostart::set_launch_agent_autostart(false, f.platform));
  EXPECT_FALSE(std::filesystem::exists(f.plist()));
  EXPECT_EQ(autostart::is_launch_agent_enabled(f.platform), false);
  EXPECT_EQ(f.runner.argvs(), (Argv{BOOTOUT, BOOTOUT, BOOTOUT}));
  EXPECT_EQ(capture.count("[AUTOSTART] Disabled macOS autostart"), 2u);
}

// The order of choice is Corvane in the preferred folder, then corvane there, then the running
// executable. Each block builds its own fixture, so files from one choice cannot affect the next.
TEST(LaunchAgent, ProgramChoice) {
  {
    AutostartFixture f;
    f.create_preferred("Corvane");
    EXPECT_EQ(autostart::autostart_program(f.platform), f.platform.preferred_program_dir / "Corvane");
  }
  {
    AutostartFixture f;
    f.create_preferred("corvane");
    EXPECT_EQ(autostart::autostart_program(f.platform), f.platform.preferred_program_dir / "corvane");
  }
  {
    AutostartFixture f;
    EXPECT_EQ(autostart::autostart_program(f.platform), f.executable);
  }
  {
    AutostartFixture f;
    // The root path has no file name, so there is no program to register.
    f.executable = "/";
    const auto program = autostart::autostart_program(f.platform);
    ASSERT_FALSE(program);
    EXPECT_EQ(program.error().display(), "Platform error: Failed to resolve executable file name");
  }
  {
    AutostartFixture f;
    // The lookup itself fails here, and enabling passes that error on to its caller.
    f.platform.executable_path = []() -> std::expected<std::filesystem::path, util::IoError> {
      return std::unexpected(util::IoError::from_errno(ENOENT));
    };
    const auto result = autostart::set_launch_agent_autostart(true, f.platform);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "Platform error: Failed to get executable path: No such file or directory (os error 2)");
  }
}

TEST(LaunchAgent, EnablingWithThePreferredCopyWritesItsPath) {
  AutostartFixture f;
  // The fixture's running executable lies in the build folder, so finding the Applications path in
  // the file shows that the preferred copy was used in its place.
  f.create_preferred("Corvane");
  ASSERT_TRUE(autostart::set_launch_agent_autostart(true, f.platform));
  EXPECT_EQ(read_file(f.plist()),
            autostart::launch_agent_plist((f.platform.preferred_program_dir / "Corvane").string()));
}

TEST(LaunchAgent, UserIdFromTheEnvironment) {
  struct Case {
    std::string value;
    std::optional<std::uint32_t> uid;
    std::string error;
  };
  // The value is trimmed and a plus sign is allowed, so " +42\n" gives 42. A minus sign is an
  // invalid digit because the type is unsigned. 4294967296 is one more than the largest 32-bit
  // value, 4294967295, and is refused instead of wrapping to 0.
  const Case cases[] = {
      {"501", 501u, ""},
      {" +42\n", 42u, ""},
      {"abc", std::nullopt, "Platform error: Invalid UID env value 'abc': invalid digit found in string"},
      {"", std::nullopt, "Platform error: Invalid UID env value '': cannot parse integer from empty string"},
      {"-1", std::nullopt, "Platform error: Invalid UID env value '-1': invalid digit found in string"},
      {"4294967296", std::nullopt,
       "Platform error: Invalid UID env value '4294967296': number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    AutostartFixture f;
    f.env["UID"] = c.value;
    const auto uid = autostart::user_id(f.platform);
    if (c.uid) {
      EXPECT_EQ(uid, *c.uid);
    } else {
      ASSERT_FALSE(uid);
      EXPECT_EQ(uid.error().display(), c.error);
    }
    // A UID that is set but invalid is an error and does not lead to the id command; no child
    // process runs in any of these cases.
    EXPECT_EQ(f.runner.call_count(), 0u);
  }
  EXPECT_EQ(autostart::domain_target(501), "gui/501");
  EXPECT_EQ(autostart::service_target(501), SERVICE);
}

// The user id is resolved before any change on disk. Enabling with a bad one does not even create
// the folder, and disabling leaves the existing file, so a failed call has no partial effect.
TEST(LaunchAgent, InvalidUidFailsBothDirectionsBeforeTouchingTheFile) {
  AutostartFixture f;
  f.env["UID"] = "abc";
  EXPECT_FALSE(autostart::set_launch_agent_autostart(true, f.platform));
  EXPECT_FALSE(std::filesystem::exists(f.plist().parent_path()));
  std::filesystem::create_directories(f.plist().parent_path());
  std::ofstream(f.plist()) << "kept";
  EXPECT_FALSE(autostart::set_launch_agent_autostart(false, f.platform));
  EXPECT_TRUE(std::filesystem::exists(f.plist()));
  EXPECT_EQ(f.runner.call_count(), 0u);
}

TEST(LaunchAgent, UserIdFromTheIdCommand) {
  const auto io_error = util::IoError::from_errno(ENOENT);
  struct Case {
    std::function<void(util::RecordingProcessRunner&)> script;
    std::optional<std::uint32_t> uid;
    std::string error;
  };
  // The cases are a good answer, a non-zero exit, a program that cannot be started, and output
  // that is not a number. Command error output keeps its line break in the message, while the id
  // is trimmed first: " x1 \n" is quoted as 'x1'.
  const Case cases[] = {
      {[](auto& r) { r.push_exit(0, "501\n"); }, 501u, ""},
      {[](auto& r) { r.push_exit(1, "", "no such user\n"); }, std::nullopt,
       "Platform error: 'id -u' failed with status exit status: 1: no such user\n"},
      {[&](auto& r) { r.push_result(std::unexpected(io_error)); }, std::nullopt,
       "Platform error: Failed to execute 'id -u': No such file or directory (os error 2)"},
      {[](auto& r) { r.push_exit(0, " x1 \n"); }, std::nullopt,
       "Platform error: Failed to parse UID 'x1': invalid digit found in string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    AutostartFixture f;
    // Removed, not emptied: an empty UID is reported as invalid, and only an absent one leads to
    // running "id -u".
    f.env.erase("UID");
    c.script(f.runner);
    const auto uid = autostart::user_id(f.platform);
    if (c.uid) {
      EXPECT_EQ(uid, *c.uid);
    } else {
      ASSERT_FALSE(uid);
      EXPECT_EQ(uid.error().display(), c.error);
    }
    EXPECT_EQ(f.runner.argvs(), (Argv{{"id", "-u"}}));
    EXPECT_TRUE(f.runner.calls()[0].wait);
  }
}

TEST(LaunchAgent, LaunchctlFailuresAreOnlyLogged) {
  AutostartFixture f;
  // A bootout also fails when no agent is loaded, which is common and must not make enabling fail.
  // Output and error output are trimmed for the log, so " out \n" appears as 'out'.
  f.runner.push_exit(113, " out \n", "Boot-out failed: 3: No such process\n");
  util::log::CaptureSink capture;
  EXPECT_TRUE(autostart::set_launch_agent_autostart(true, f.platform));
  EXPECT_TRUE(capture.contains(
      Level::Warn, LOG_TARGET,
      "[AUTOSTART] launchctl bootout ignored for 'gui/501/com.corva.app.autostart': Platform error: launchctl "
      "[\"bootout\", \"gui/501\", \"gui/501/com.corva.app.autostart\"] failed with status exit status: 113 "
      "(stdout='out', stderr='Boot-out failed: 3: No such process')"));

  // Even a launchctl that cannot be started only causes a warning, this time while disabling.
  f.runner.push_result(std::unexpected(util::IoError::from_errno(ENOENT)));
  EXPECT_TRUE(autostart::set_launch_agent_autostart(false, f.platform));
  EXPECT_TRUE(capture.contains(
      Level::Warn, LOG_TARGET,
      "[AUTOSTART] launchctl bootout ignored for 'gui/501/com.corva.app.autostart': Platform error: Failed to "
      "execute launchctl [\"bootout\", \"gui/501\", \"gui/501/com.corva.app.autostart\"]: No such file or "
      "directory (os error 2)"));
}

// Writing the agent and asking about it both need its path under HOME, so they fail with the same
// text. In particular the question is answered with an error and not with false.
TEST(LaunchAgent, MissingHomeFailsEveryOperation) {
  AutostartFixture f;
  f.env.erase("HOME");
  const std::string expected =
      "Platform error: Failed to resolve HOME for launch agent path: environment variable not found";
  const auto set = autostart::set_launch_agent_autostart(true, f.platform);
  const auto enabled = autostart::is_launch_agent_enabled(f.platform);
  ASSERT_FALSE(set);
  ASSERT_FALSE(enabled);
  EXPECT_EQ(set.error().display(), expected);
  EXPECT_EQ(enabled.error().display(), expected);
}

TEST(LaunchAgent, AnyExistingFileCountsAsEnabled) {
  AutostartFixture f;
  std::filesystem::create_directories(f.plist().parent_path());
  // The content is not read, so a damaged or foreign file under this name also counts as enabled.
  std::ofstream(f.plist()) << "not a property list";
  EXPECT_EQ(autostart::is_launch_agent_enabled(f.platform), true);
}

TEST(LaunchAgent, UnwritableFolderReportsTheFailure) {
  AutostartFixture f;
  std::filesystem::create_directories(f.temp.path() / "home");
  // A regular file named Library stops the LaunchAgents folder from being created below it. Only
  // the start of the message is compared, because the rest is the system's own error text.
  std::ofstream(f.temp.path() / "home" / "Library") << "a file where the folder should be";
  const auto result = autostart::set_launch_agent_autostart(true, f.platform);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().display().starts_with(
      fmt::format("Platform error: Failed to create LaunchAgents directory '{}': ", f.plist().parent_path().string())));
}

}  // namespace
}  // namespace corva::core
