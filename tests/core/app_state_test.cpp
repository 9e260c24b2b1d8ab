/*
 * Checks how the shared application state treats a settings update: validate first, then store in
 * memory, then save to disk. The point where an update fails decides what is left behind, since a
 * validation failure changes nothing while a save failure leaves the new record in memory. Tests
 * that update settings first redirect the data folder to a temporary one, and the last test reads
 * from a second thread during updates.
 */
#include "core/app_state.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/read_file.hpp"

namespace corva::core {
namespace {

namespace fs = std::filesystem;

// Points the application data folder at a fresh temporary folder for one test.
class TempDataFolder {
 public:
  const fs::path& path() const { return folder_.path(); }

 private:
  // Must stay above variable_, whose initialiser uses this folder's path. Members are built in
  // this order and destroyed in reverse, so the folder also outlives the variable that points at
  // it.
  corva::testing::TempDir folder_;
  corva::testing::ScopedEnv variable_{"CORVA_APP_DATA_DIR", folder_.path().string()};
};

using corva::testing::read_file;

TEST(AppState, StartsIdleWithTheGivenSettings) {
  AppSettings settings = AppSettings::defaults();
  settings.hotkey = "ctrl+shift+d";
  AppState state(settings);
  EXPECT_FALSE(state.is_recording());
  EXPECT_FALSE(state.is_processing());
  EXPECT_EQ(state.get_settings().hotkey, "ctrl+shift+d");
  state.set_recording(true);
  EXPECT_TRUE(state.is_recording());
}

TEST(AppState, AValidationFailureChangesNeitherMemoryNorFile) {
  TempDataFolder folder;
  AppState state(AppSettings::defaults());
  AppSettings blank = AppSettings::defaults();
  // Three spaces count as a blank hotkey. The missing file at the end shows that no save was
  // attempted.
  blank.hotkey = "   ";
  const auto result = state.update_settings(blank);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), core::CorvaError::Kind::SettingsError);
  EXPECT_EQ(state.get_settings().hotkey, AppSettings::defaults().hotkey);
  EXPECT_FALSE(fs::exists(folder.path() / "settings.json"));
}

TEST(AppState, AnUpdateIsStoredAndSaved) {
  TempDataFolder folder;
  AppState state(AppSettings::defaults());
  AppSettings changed = AppSettings::defaults();
  changed.hotkey = "ctrl+alt+r";
  ASSERT_TRUE(state.update_settings(changed).has_value());
  EXPECT_EQ(state.get_settings().hotkey, "ctrl+alt+r");
  EXPECT_NE(read_file(folder.path() / "settings.json").find("ctrl+alt+r"), std::string::npos);
}

TEST(AppState, ASaveFailureKeepsTheNewRecordInMemory) {
  TempDataFolder folder;
  // A regular file cannot contain settings.json, so validation passes and the save fails.
  const fs::path blocked = folder.path() / "not-a-folder";
  std::ofstream(blocked) << "x";
  corva::testing::ScopedEnv pointed("CORVA_APP_DATA_DIR", blocked.string());  // a file where the folder should be
  AppState state(AppSettings::defaults());
  AppSettings changed = AppSettings::defaults();
  changed.hotkey = "ctrl+alt+s";
  EXPECT_FALSE(state.update_settings(changed).has_value());
  // An error from update_settings therefore does not mean that the settings are unchanged.
  EXPECT_EQ(state.get_settings().hotkey, "ctrl+alt+s");
}

TEST(AppState, ReadersNeverSeeAHalfWrittenRecord) {
  TempDataFolder folder;
  AppState state(AppSettings::defaults());
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      const std::string hotkey = state.get_settings().hotkey;
      // The reader may see the defaults or any complete update. A value that fits neither form
      // would mean it read during a write.
      EXPECT_TRUE(hotkey == AppSettings::defaults().hotkey || hotkey.rfind("ctrl+", 0) == 0) << hotkey;
    }
  });
  for (int i = 0; i < 8; ++i) {
    AppSettings changed = AppSettings::defaults();
    // For i from 0 to 7 this gives ctrl+f1 to ctrl+f8.
    changed.hotkey = "ctrl+f" + std::to_string(i % 12 + 1);
    ASSERT_TRUE(state.update_settings(changed).has_value());
  }
  // Has to come before the join, because the reader loops until it sees the flag.
  done = true;
  reader.join();
}

}  // namespace
}  // namespace corva::core
