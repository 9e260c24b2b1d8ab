// The process-level entry points, pointed at a temporary folder through CORVA_APP_DATA_DIR.
// The variable is restored when each test ends.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/data_folder.hpp"
#include "core/paths.hpp"
#include "core/settings.hpp"
#include "core/settings_json.hpp"
#include "settings_test_support.hpp"
#include "support/scoped_env.hpp"
#include "util/log.hpp"

namespace corva::core {
namespace {

namespace fs = std::filesystem;

TEST(SettingsProcess, SaveLoadAndPathsUseTheApplicationDataFolder) {
  // Declared before the variable so that it is destroyed after it: the environment is restored
  // while the folder object it was pointed at still exists.
  corva::testing::TempDir folder;
  corva::testing::ScopedEnv scoped("CORVA_APP_DATA_DIR", folder.path().string());
  util::log::CaptureSink quiet;

  EXPECT_EQ(core::get_app_data_dir().value(), folder.path());
  AppSettings settings = AppSettings::defaults();
  settings.selected_language = "nl";
  ASSERT_TRUE(settings.save().has_value());
  EXPECT_EQ(test::read_file(folder / "settings.json"), to_pretty_json_text(settings));
  EXPECT_EQ(AppSettings::load().value().selected_language, "nl");

  EXPECT_EQ(AppSettings::get_database_path(), folder / "history.db");
  EXPECT_EQ(paths::get_models_directory().value(), folder / "models");
  // The test makes no models folder itself, so one of the calls above must have created it.
  EXPECT_TRUE(fs::is_directory(folder / "models"));

  // For the empty hotkey save() returns the bare text of the rule, and the load that follows still
  // succeeds and gives the language stored earlier.
  settings.hotkey = "";
  EXPECT_EQ(settings.save().error().message(), "Hotkey cannot be empty");
  EXPECT_EQ(AppSettings::load().value().selected_language, "nl");
}

}  // namespace
}  // namespace corva::core
