/*
 * Checks opening the settings file in an external program and creating the models folder, each
 * inside a temporary directory. A recording process runner stands in for real process starts, so
 * the tests can inspect the requested command or make it fail.
 */
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "core/settings_file.hpp"
#include "core/settings_json.hpp"
#include "platform/desktop_traits.hpp"
#include "settings_test_support.hpp"
#include "util/log.hpp"
#include "util/process_fake.hpp"

namespace corva::core::paths {
namespace {

namespace fs = std::filesystem;

TEST(SettingsPaths, OpenCreatesAMissingFileThenStartsTheOpener) {
  corva::testing::TempDir folder;
  util::RecordingProcessRunner runner;
  util::log::CaptureSink capture;
  ASSERT_TRUE(open_settings_file_in(folder.path(), runner).has_value());

  const fs::path path = folder / "settings.json";
  // The new file must hold the pretty form of the defaults, exactly as the writer gives it.
  EXPECT_EQ(test::read_file(path), to_pretty_json_text(AppSettings::defaults()));
  ASSERT_EQ(runner.call_count(), 1u);
  const auto call = runner.calls()[0];
  EXPECT_EQ(call.program, platform::system_desktop_traits().open_program);
  EXPECT_EQ(call.args, std::vector<std::string>{path.string()});
  // The opener is started without waiting for it, so the caller is not held up while the editor
  // stays open.
  EXPECT_FALSE(call.wait);
  EXPECT_TRUE(capture.contains(util::log::Level::Info, "corva::settings::paths",
                               "[SETTINGS] Opened settings file: \"" + path.string() + "\""));
}

TEST(SettingsPaths, OpenLeavesAnExistingFileAsItIs) {
  corva::testing::TempDir folder;
  // Deliberately broken JSON: opening must neither parse nor replace it, so a user can still get
  // to a damaged file and repair it.
  test::write_file(folder / "settings.json", "{ not json");
  util::RecordingProcessRunner runner;
  ASSERT_TRUE(open_settings_file_in(folder.path(), runner).has_value());
  EXPECT_EQ(test::read_file(folder / "settings.json"), "{ not json");
  EXPECT_EQ(runner.call_count(), 1u);
}

TEST(SettingsPaths, OpenerThatCannotStartIsAPlatformError) {
  corva::testing::TempDir folder;
  util::RecordingProcessRunner runner;
  // Queued before the call, so that starting the opener reports ENOENT, which appears in the
  // message as os error 2.
  runner.push_result(std::unexpected(util::IoError::from_errno(ENOENT)));
  auto opened = open_settings_file_in(folder.path(), runner);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().display(), "Platform error: Failed to open editor: No such file or directory (os error 2)");
}

TEST(SettingsPaths, ModelsFolderIsCreatedWithItsParents) {
  corva::testing::TempDir folder;
  auto models = models_directory_in(folder / "a" / "b");
  ASSERT_TRUE(models.has_value());
  EXPECT_EQ(*models, folder / "a" / "b" / "models");
  EXPECT_TRUE(fs::is_directory(*models));
  // A second call finds the folder already there and must succeed as well.
  EXPECT_TRUE(models_directory_in(folder / "a" / "b").has_value());
}

TEST(SettingsPaths, ModelsFolderBlockedByAFileFails) {
  corva::testing::TempDir folder;
  // A plain file takes the name the folder needs, so creating the directory cannot succeed.
  test::write_file(folder / "models", "");
  auto models = models_directory_in(folder.path());
  ASSERT_FALSE(models.has_value());
  EXPECT_TRUE(models.error().display().starts_with("Settings error: Failed to create models directory: "))
      << models.error().display();
}

}  // namespace
}  // namespace corva::core::paths
