/*
 * Checks how the app data folder is chosen and created from an environment, an executable path, a
 * home folder and a portable root, all handed in by the test. An explicit variable beats the other
 * sources, a portable root beats an existing user folder, and a run from a build tree gets a
 * folder of its own under TMPDIR. Otherwise the folder lies under XDG_DATA_HOME or the home
 * folder. The later tests cover the marker file that makes an installation portable, and the
 * lookup of the home folder.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/data_folder.hpp"
#include "settings_test_support.hpp"
#include "util/log.hpp"

namespace corva {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary folder, a home inside it and an environment holding just
// TMPDIR, so variables of the real process cannot change a result.
class DataFolderTest : public ::testing::Test {
 protected:
  DataFolderTest() { env_.set("TMPDIR", (temp_ / "tmp").string()); }

  // Passes the fixture's current env_ and home_, so a test changes those members first and then
  // calls this. Left at their defaults, the arguments mean an unknown executable and no portable
  // root.
  std::expected<fs::path, core::CorvaError> resolve(std::optional<fs::path> executable = std::nullopt,
                                                    std::optional<fs::path> portable_root = std::nullopt) {
    return core::resolve_app_data_dir(core::DataFolderInputs{
        .env = env_, .executable = std::move(executable), .home = home_, .portable_root = std::move(portable_root)});
  }
  // Computes the expected path without creating it, so a directory found there afterwards was made
  // by the resolver or by the test itself.
  fs::path user_folder() const { return temp_ / "home" / ".local" / "share" / "Corvane"; }

  // Must stay declared before home_, whose initialiser uses it; members are initialised in
  // declaration order.
  corva::testing::TempDir temp_;
  core::MapEnvironment env_;
  std::optional<fs::path> home_ = temp_ / "home";
};

TEST_F(DataFolderTest, ExplicitVariableWinsAndIsCreated) {
  const fs::path explicit_dir = temp_ / "explicit" / "nested";
  env_.set("CORVA_APP_DATA_DIR", explicit_dir.string());
  // The executable looks like a build-tree run and a portable root is given too, so the variable
  // has to win over both.
  auto folder = resolve(fs::path("/x/deps/corva-1"), temp_.path());
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, explicit_dir);
  EXPECT_TRUE(fs::is_directory(explicit_dir));
}

TEST_F(DataFolderTest, ExplicitVariableMayBeAnyBytes) {
  // The byte 0xff never occurs in valid UTF-8, so the value has to pass through as raw bytes
  // without any text conversion.
  const fs::path explicit_dir = temp_ / "data-\xff";
  env_.set("CORVA_APP_DATA_DIR", explicit_dir.string());
  auto folder = resolve();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, explicit_dir);
}

// A variable that is set but empty counts as unset, so the choice falls through to the user
// folder.
TEST_F(DataFolderTest, EmptyExplicitVariableIsIgnored) {
  env_.set("CORVA_APP_DATA_DIR", "");
  auto folder = resolve();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, user_folder());
}

TEST_F(DataFolderTest, RelativeExplicitVariableIsReturnedUnchanged) {
  // The working directory belongs to the whole process, so it is put back before the first ASSERT,
  // which could leave the test early.
  const fs::path before = fs::current_path();
  fs::current_path(temp_.path());
  env_.set("CORVA_APP_DATA_DIR", "rel/data");
  auto folder = resolve();
  const bool created = fs::is_directory(temp_ / "rel" / "data");
  fs::current_path(before);
  ASSERT_TRUE(folder.has_value());
  // The path comes back relative, although the folder was created below the working directory of
  // that moment.
  EXPECT_EQ(*folder, fs::path("rel/data"));
  EXPECT_TRUE(created);
}

TEST_F(DataFolderTest, PortableRootUsesItsDataFolderEvenWithAUserFolder) {
  fs::create_directories(user_folder());
  auto folder = resolve(temp_ / "app" / "corvane", temp_ / "app");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, temp_ / "app" / "data");
  EXPECT_TRUE(fs::is_directory(*folder));
}

TEST_F(DataFolderTest, BuildTreeRunsNeedADepsFolderAndAHyphen) {
  // The executable's file name becomes the last component: corva_core-3f2a1b resolves to
  // tmp/Corvane/build-tree/corva_core-3f2a1b.
  const fs::path build_folder = temp_ / "tmp" / "Corvane" / "build-tree";
  // A deps component may be any ancestor, as in /deps/a/b/x-y, but must match whole, so depsx
  // fails. Corvane under deps fails for want of a hyphen, and corva-app directly under debug for
  // want of deps.
  const std::pair<fs::path, fs::path> cases[] = {
      {"/src/target/debug/deps/corva_core-3f2a1b", build_folder / "corva_core-3f2a1b"},
      {"/deps/a/b/x-y", build_folder / "x-y"},
      {"/src/target/debug/deps/Corvane", user_folder()},
      {"/src/target/debug/corva-app", user_folder()},
      {"/src/target/debug/depsx/corva-app", user_folder()},
  };
  for (const auto& [executable, expected] : cases) {
    auto folder = resolve(executable);
    ASSERT_TRUE(folder.has_value()) << executable;
    EXPECT_EQ(*folder, expected) << executable;
    EXPECT_TRUE(fs::is_directory(expected)) << executable;
  }
}

TEST_F(DataFolderTest, UserFolderFollowsXdgDataHome) {
  struct Case {
    // nullopt leaves the variable unset, which is a different case from setting it to an empty
    // string.
    std::optional<std::string> xdg;
    fs::path expected;
  };
  // A relative XDG_DATA_HOME is passed over for the user folder, unlike a relative
  // CORVA_APP_DATA_DIR, which is honoured.
  const Case cases[] = {
      {std::nullopt, user_folder()},
      {(temp_ / "xdg").string(), temp_ / "xdg" / "Corvane"},
      {"", user_folder()},
      {"relative/xdg", user_folder()},
  };
  for (const auto& c : cases) {
    // A new environment for each case keeps the previous XDG_DATA_HOME from leaking into the unset
    // one.
    core::MapEnvironment env;
    if (c.xdg) env.set("XDG_DATA_HOME", *c.xdg);
    auto folder = core::resolve_app_data_dir(
        core::DataFolderInputs{.env = env, .executable = std::nullopt, .home = home_, .portable_root = {}});
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, c.expected) << c.xdg.value_or("(unset)");
    EXPECT_TRUE(fs::is_directory(c.expected));
  }
}

TEST_F(DataFolderTest, NoHomeAndNoXdgFolderFailsWithoutLogging) {
  home_ = std::nullopt;
  util::log::CaptureSink capture;
  auto folder = resolve(fs::path("/usr/bin/corvane"));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind(), core::CorvaError::Kind::Config);
  EXPECT_EQ(folder.error().display(), "Configuration error: Cannot determine application directories");
  EXPECT_TRUE(capture.records().empty());

  // XDG_DATA_HOME alone is enough; a home folder is needed only when that variable gives no usable
  // path.
  env_.set("XDG_DATA_HOME", (temp_ / "xdg").string());
  EXPECT_EQ(resolve().value(), temp_ / "xdg" / "Corvane");
}

TEST_F(DataFolderTest, LegacyFolderIsReportedOnEveryCallAndNotUsed) {
  const fs::path legacy = temp_ / "home" / ".local" / "share" / "Corva";
  fs::create_directories(legacy);
  const std::string line = "Legacy app-data directory detected on macOS (ignored): \"" + legacy.string() +
                           "\". Using \"" + user_folder().string() + "\"";
  util::log::CaptureSink capture;
  // Two calls must give two lines, so the notice is not held back after its first appearance.
  EXPECT_EQ(resolve().value(), user_folder());
  EXPECT_EQ(resolve().value(), user_folder());
  EXPECT_EQ(capture.count(line), 2u);
  EXPECT_TRUE(capture.contains(util::log::Level::Info, "corva", line));

  fs::remove_all(legacy);
  // The sink accumulates, so the two earlier lines have to go before the count can show that a
  // missing legacy folder logs nothing.
  capture.clear();
  resolve();
  EXPECT_EQ(capture.count(line), 0u);
}

TEST(PortableDetection, NeedsARegularMarkerFileBesideTheExecutable) {
  corva::testing::TempDir temp;
  const fs::path app = temp / "app";
  fs::create_directories(app);
  EXPECT_EQ(core::portable::detect_portable_root_dir(app / "corvane"), std::nullopt);

  fs::create_directory(app / "portable.flag");
  EXPECT_EQ(core::portable::detect_portable_root_dir(app / "corvane"), std::nullopt) << "a folder does not count";
  fs::remove(app / "portable.flag");

  // The marker's content does not matter: an empty file is enough, reached directly or through a
  // link.
  test::write_file(temp / "target", "");
  fs::create_symlink(temp / "target", app / "portable.flag");
  EXPECT_EQ(core::portable::detect_portable_root_dir(app / "corvane"), app) << "links are followed";
  fs::remove(app / "portable.flag");

  test::write_file(app / "portable.flag", "");
  EXPECT_EQ(core::portable::detect_portable_root_dir(app / "corvane"), app);
  EXPECT_EQ(core::portable::detect_portable_root_dir(std::nullopt), std::nullopt);
  // A bare file name has no parent folder in which to look for the marker.
  EXPECT_EQ(core::portable::detect_portable_root_dir(fs::path("corvane")), std::nullopt);
}

TEST(PortableDetection, TheDecisionIsMadeOnceAndHeld) {
  corva::testing::TempDir temp;
  const fs::path executable = temp / "corvane";
  test::write_file(temp / "portable.flag", "");
  std::atomic<int> detections{0};
  // Counts its runs, so the test can tell a remembered answer from a repeated detection.
  core::portable::PortableRoot root([&] {
    ++detections;
    return core::portable::detect_portable_root_dir(executable);
  });
  EXPECT_EQ(root.get(), temp.path());
  // With the marker gone a second detection would return nullopt, so the unchanged answer below
  // must be the held one.
  fs::remove(temp / "portable.flag");
  EXPECT_EQ(root.get(), temp.path());
  EXPECT_EQ(detections, 1);
}

TEST(PortableDetection, PortableDataFolderIsCreated) {
  corva::testing::TempDir temp;
  EXPECT_EQ(core::portable::portable_data_dir_of(temp.path()), temp / "data");
  EXPECT_TRUE(fs::is_directory(temp / "data"));
}

// The account database differs between machines, so the empty HOME case only requires that the
// empty path is not returned.
TEST(HomeFolder, ComesFromHomeOrTheAccountDatabase) {
  EXPECT_EQ(core::home_folder(core::MapEnvironment{{"HOME", "/home/someone"}}), fs::path("/home/someone"));
  // An empty HOME is passed over in favour of the account database.
  EXPECT_NE(core::home_folder(core::MapEnvironment{{"HOME", ""}}), std::optional<fs::path>(fs::path("")));
}

}  // namespace
}  // namespace corva
