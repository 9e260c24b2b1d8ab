/*
 * Runs the login-entry autostart functions against an AutostartPlatform whose environment lookup,
 * executable path and preferred program folder come from the test, so the desktop entry lands
 * under a temporary folder. One test takes the entry through enabling and disabling, then removes
 * the variables that locate it. The other writes entries naming different programs and checks
 * which of them a refresh replaces with the running program.
 */
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "core/autostart.hpp"
#include "platform/login_entry.hpp"
#include "support/temp_dir.hpp"
#include "util/process_fake.hpp"

namespace corva::core {
namespace {

TEST(LoginEntryAutostartForm, EnableAndDisableInATemporaryConfigHome) {
  testing::TempDir temp;
  std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", (temp.path() / "cfg").string()},
                                         {"HOME", (temp.path() / "home").string()}};
  util::RecordingProcessRunner runner;
  autostart::AutostartPlatform platform;
  // Captures env by reference, so clearing the map later takes both variables away from this same
  // platform object.
  platform.getenv = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  platform.runner = &runner;
  platform.executable_path = []() -> std::expected<std::filesystem::path, util::IoError> {
    return std::filesystem::path("/opt/corvane/corvane");
  };
  platform.preferred_program_dir = temp.path() / "none";
  // XDG_CONFIG_HOME and HOME are both set, and the entry is expected below the former.
  const auto entry = temp.path() / "cfg" / "autostart" / "com.corva.app.autostart.desktop";

  EXPECT_EQ(autostart::is_login_entry_autostart_enabled(platform), false);
  ASSERT_TRUE(autostart::set_login_entry_autostart(true, platform));
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_EQ(autostart::is_login_entry_autostart_enabled(platform), true);
  ASSERT_TRUE(autostart::set_login_entry_autostart(false, platform));
  // Disabling again, with the entry already gone, must still succeed.
  ASSERT_TRUE(autostart::set_login_entry_autostart(false, platform));
  EXPECT_FALSE(std::filesystem::exists(entry));
  // The whole cycle is done through the file system; no process may be started for it.
  EXPECT_EQ(runner.call_count(), 0u);

  env.clear();
  const auto missing = autostart::set_login_entry_autostart(true, platform);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "Platform error: Failed to resolve autostart entry path: neither XDG_CONFIG_HOME nor HOME is set");
}

// An entry left naming a program that is gone (a build tree moved or cleaned away) is rewritten to
// the running program; any other entry, and a missing one, stays as it is.
TEST(LoginEntryAutostartForm, AStaleEntryIsRewrittenToTheRunningProgram) {
  testing::TempDir temp;
  const auto running = temp.path() / "installed" / "corvane";
  std::filesystem::create_directories(running.parent_path());
  // The temporary stream closes at the end of this statement, so the program file is complete
  // before the first refresh looks for it.
  std::ofstream(running) << "program";
  autostart::AutostartPlatform platform;
  platform.getenv = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_CONFIG_HOME") return (temp.path() / "cfg").string();
    return std::nullopt;
  };
  platform.executable_path = [&]() -> std::expected<std::filesystem::path, util::IoError> { return running; };
  platform.preferred_program_dir = temp.path() / "none";
  const auto entry = temp.path() / "cfg" / "autostart" / "com.corva.app.autostart.desktop";

  // With no entry present, a refresh reports false and must not create one.
  EXPECT_EQ(autostart::refresh_stale_login_entry(platform), false);
  EXPECT_FALSE(std::filesystem::exists(entry));

  struct Case {
    std::filesystem::path named;
    bool rewritten;
  };
  // The first path is never created, so its entry is stale; its space, quote, dollar and percent
  // signs must survive parsing for that to be noticed.
  const Case cases[] = {
      {temp.path() / "gone build" / "cor\"va$ne%", true},
      {running, false},
      {"corvane", false},  // found through PATH at login
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named.string());
    ASSERT_TRUE(platform::write_login_entry(entry, c.named));
    EXPECT_EQ(autostart::refresh_stale_login_entry(platform), c.rewritten);
    // An entry that is kept must read back exactly as it was written.
    EXPECT_EQ(platform::login_entry_program(entry), c.rewritten ? running : c.named);
  }
}

}  // namespace
}  // namespace corva::core
