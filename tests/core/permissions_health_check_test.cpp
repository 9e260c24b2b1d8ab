/*
 * Tests which items the health check reports as missing and how the log explains them. The list is
 * built from the install location, then Accessibility, then the microphone, and is empty when
 * nothing is missing. With app bundles, the location is judged from the bundle around the
 * executable, and a development build path is let through. Without them, the location only affects
 * the log. The quiet check must return the same list but log nothing, and the last test covers the
 * path helpers on their own.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "core/permissions.hpp"
#include "permissions_fixture.hpp"
#include "support/temp_dir.hpp"

namespace corva::core {
namespace {

using permissions::LOG_TARGET;
using testing::PermissionsFixture;
using util::log::Level;

// Satisfies both permissions (status 3 counts as authorized), so only the install location can
// still add an item.
struct Granted : PermissionsFixture {
  Granted() {
    accessibility.set_trusted(true);
    microphone.set_statuses({3});
  }
};

TEST(HealthCheck, PreferredBundleWithBothPermissionsIsComplete) {
  Granted f;
  util::log::CaptureSink capture;
  EXPECT_TRUE(PermissionsManager::health_check(f.platform).empty());
  EXPECT_TRUE(
      capture.contains(Level::Info, LOG_TARGET, "Corvane install path check passed: /Applications/Corvane.app"));
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Accessibility permission: granted"));
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "Microphone permission: granted"));
  EXPECT_TRUE(capture.contains(Level::Info, LOG_TARGET, "All required permissions are granted"));
}

TEST(HealthCheck, EverythingMissingComesInOrder) {
  PermissionsFixture f;
  f.executable = "/Volumes/Corvane/Corvane.app/Contents/MacOS/Corvane";
  // Status 2 is denied. Accessibility needs no setup, as it is untrusted by default.
  f.microphone.set_statuses({2});
  util::log::CaptureSink capture;
  // The comparison depends on order: install location first, then Accessibility, then the
  // microphone. The summary line below joins the names in that same order.
  EXPECT_EQ(PermissionsManager::health_check(f.platform),
            (std::vector<std::string>{"InstallToApplications", "Accessibility", "Microphone"}));
  EXPECT_TRUE(capture.contains(
      Level::Warn, LOG_TARGET,
      "Corvane is running from a non-stable app location: path='/Volumes/Corvane/Corvane.app', "
      "preferred_install=false, transient_location=true. Permissions may appear enabled in System Settings but "
      "fail runtime recheck. Install and run from /Applications/Corvane.app."));
  EXPECT_TRUE(capture.contains(Level::Warn, LOG_TARGET, "Accessibility permission not granted"));
  EXPECT_TRUE(capture.contains(Level::Warn, LOG_TARGET, "Microphone permission not granted"));
  EXPECT_TRUE(capture.contains(Level::Warn, LOG_TARGET,
                               "Missing permissions: InstallToApplications, Accessibility, Microphone"));
}

TEST(HealthCheck, InstallLocationCases) {
  struct Case {
    std::optional<std::string> executable;
    // Whether InstallToApplications is expected; with both permissions granted, no other item can
    // appear.
    bool install_item;
    std::string line;
  };
  // The second row shows that being outside /Applications is enough to add the item, even when the
  // location is not transient. The last three have no bundle: a build path such as target/debug
  // passes, while another plain path or no path at all counts as unstable.
  const Case cases[] = {
      {"/Users/me/Downloads/x/AppTranslocation/abc/d/Corvane.app/Contents/MacOS/Corvane", true,
       "Corvane is running from a non-stable app location: path='/Users/me/Downloads/x/AppTranslocation/abc/d/"
       "Corvane.app', preferred_install=false, transient_location=true. Permissions may appear enabled in System "
       "Settings but fail runtime recheck. Install and run from /Applications/Corvane.app."},
      {"/Users/me/Apps/Corvane.app/Contents/MacOS/Corvane", true,
       "Corvane is running from a non-stable app location: path='/Users/me/Apps/Corvane.app', "
       "preferred_install=false, transient_location=false. Permissions may appear enabled in System Settings but "
       "fail runtime recheck. Install and run from /Applications/Corvane.app."},
      {"/Users/me/code/corvane/target/debug/corvane", false,
       "Running from non-bundle development executable path '/Users/me/code/corvane/target/debug/corvane'; "
       "skipping InstallToApplications hint."},
      {"/usr/local/bin/corvane", true,
       "Unable to resolve app bundle path from current executable '/usr/local/bin/corvane'. Marking install path "
       "as unstable for permission flow."},
      {std::nullopt, true,
       "Unable to resolve app bundle path from current executable. Marking install path as unstable for "
       "permission flow."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Granted f;
    // Keeps a missing executable as nullopt instead of an empty path, because the two forms of the
    // "Unable to resolve" line differ in whether they name a path.
    f.executable = c.executable ? std::optional<std::filesystem::path>(*c.executable) : std::nullopt;
    util::log::CaptureSink capture;
    const auto missing = PermissionsManager::health_check(f.platform);
    EXPECT_EQ(missing, c.install_item ? std::vector<std::string>{"InstallToApplications"} : std::vector<std::string>{});
    // Exactly one match, so the explanation may not be logged twice in a single health check.
    EXPECT_EQ(capture.count(c.line), 1u);
  }
}

// Without bundles every place passes; the log says whether it is the installed copy (the prefix's
// desktop entry beside its "bin"), a build tree (CMake's cache beside the executable) or neither.
TEST(HealthCheck, WithoutAppBundlesTheLogNamesInstalledCopyOrBuildTree) {
  // Real files are needed here, because the result depends on what lies beside the executable and
  // not on its path alone.
  corva::testing::TempDir temp;
  const auto touch = [](const std::filesystem::path& file) {
    // Opening an ofstream does not create folders, and a failed open would go unnoticed here.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  };
  touch(temp.path() / "prefix" / "bin" / "corvane");
  touch(temp.path() / "prefix" / "share" / "applications" / "com.corva.app.desktop");
  touch(temp.path() / "build" / "release" / "corvane");
  touch(temp.path() / "build" / "release" / "CMakeCache.txt");
  // Has the same bin/corvane shape as the prefix but no desktop entry, so a folder named bin must
  // not be enough to count as installed.
  touch(temp.path() / "other" / "bin" / "corvane");
  const std::string root = temp.path().string();
  struct Case {
    std::optional<std::filesystem::path> executable;
    // Info for the two recognised places and Warn for the others, although the returned list is
    // empty in every row.
    Level level;
    std::string line;
  };
  const Case cases[] = {
      {temp.path() / "prefix" / "bin" / "corvane", Level::Info,
       "Corvane install path check passed: " + root + "/prefix/bin/corvane"},
      {temp.path() / "build" / "release" / "corvane", Level::Info,
       "Corvane is running from its build tree '" + root +
           "/build/release/corvane', not from an installed copy; scripts/install installs it."},
      {temp.path() / "other" / "bin" / "corvane", Level::Warn,
       "Corvane is running from '" + root +
           "/other/bin/corvane', which is neither an installed copy nor a build tree; scripts/install or its Debian "
           "package installs it."},
      {std::nullopt, Level::Warn, "Unable to resolve the current executable's path; install path check skipped."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Granted f;
    // Switches the check from bundle rules to the file-based ones, so it has to be set before the
    // check runs.
    f.platform.app_bundles = false;
    f.executable = c.executable;
    util::log::CaptureSink capture;
    EXPECT_TRUE(PermissionsManager::health_check(f.platform).empty());
    EXPECT_TRUE(capture.contains(c.level, LOG_TARGET, c.line));
    EXPECT_TRUE(PermissionsManager::quiet_check(f.platform).empty());
  }
}

// The periodic refresh's check finds what the health check finds and writes no line.
TEST(QuietCheck, FindsTheSameItemsWithoutALogLine) {
  struct Case {
    std::optional<std::string> executable;
    bool trusted;
    int microphone_status;
  };
  // The rows give, in order, nothing missing, all three items, only the microphone, and the
  // install location with Accessibility.
  const Case cases[] = {
      {"/Applications/Corvane.app/Contents/MacOS/Corvane", true, 3},
      {"/Volumes/Corvane/Corvane.app/Contents/MacOS/Corvane", false, 2},
      {"/Users/me/code/corvane/target/debug/corvane", true, 0},
      {std::nullopt, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable.value_or("no executable"));
    PermissionsFixture f;
    f.executable = c.executable ? std::optional<std::filesystem::path>(*c.executable) : std::nullopt;
    f.accessibility.set_trusted(c.trusted);
    // One status for each of the two checks below, so the second sees the same state as the first.
    f.microphone.set_statuses({c.microphone_status, c.microphone_status});
    const auto expected = PermissionsManager::health_check(f.platform);
    // Created after the health check, whose own lines would otherwise be captured and fail the
    // test for silence.
    util::log::CaptureSink capture;
    EXPECT_EQ(PermissionsManager::quiet_check(f.platform), expected);
    // The streamed message is evaluated only when the expectation fails, which is when a record
    // exists, so front() is not reached on an empty list.
    EXPECT_TRUE(capture.records().empty()) << capture.records().front().message;
  }
}

TEST(InstallLocation, BundleSearchTransientAndPreferredPaths) {
  using std::filesystem::path;
  EXPECT_EQ(permissions::app_bundle_containing("/Applications/Corvane.app/Contents/MacOS/Corvane"),
            path("/Applications/Corvane.app"));
  // With nested bundles the innermost one around the executable wins.
  EXPECT_EQ(permissions::app_bundle_containing("/a/Outer.app/Contents/Inner.app/Contents/MacOS/x"),
            path("/a/Outer.app/Contents/Inner.app"));
  // The suffix is matched with its exact case, and in the next line a folder called just ".app"
  // has no name before the suffix and is no bundle.
  EXPECT_EQ(permissions::app_bundle_containing("/a/Corvane.APP/Contents/MacOS/x"), std::nullopt);
  EXPECT_EQ(permissions::app_bundle_containing("/a/.app/x"), std::nullopt);
  EXPECT_EQ(permissions::app_bundle_containing("relative/tool"), std::nullopt);

  EXPECT_TRUE(permissions::is_transient_location("/Volumes/Corvane/Corvane.app"));
  EXPECT_TRUE(permissions::is_transient_location("/private/var/folders/AppTranslocation/X/d/Corvane.app"));
  // Volumes counts only at the root of the path, while AppTranslocation in the line above counts
  // deeper down.
  EXPECT_FALSE(permissions::is_transient_location("/Applications/Volumes/Corvane.app"));

  EXPECT_TRUE(permissions::is_preferred_install_path("/Applications/Corvane.app"));
  // A trailing or doubled slash makes no difference, but letter case does, and a folder inside the
  // bundle is not the bundle itself.
  EXPECT_TRUE(permissions::is_preferred_install_path("/Applications/Corvane.app/"));
  EXPECT_TRUE(permissions::is_preferred_install_path("/Applications//Corvane.app"));
  EXPECT_FALSE(permissions::is_preferred_install_path("/Applications/corvane.app"));
  EXPECT_FALSE(permissions::is_preferred_install_path("/Applications/Corvane.app/Contents"));
}

}  // namespace
}  // namespace corva::core
