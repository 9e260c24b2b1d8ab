// The commands that only read the settings file leave it as it is, whatever it holds: while the
// application runs the live record may differ from the file, and a read that wrote the defaults
// over it would lose the user's file.

#include <fstream>

#include "page_fixture.hpp"
#include "support/file_open_counter.hpp"
#include "support/read_file.hpp"

namespace corva::commands {
namespace {

using testing::json;
using testing::Reply;
namespace fs = std::filesystem;

const char* const kUnusableFiles[] = {"{ a hand edit", "{\"hotkey\": \"\xff\"}"};

class SettingsFileReadsTest : public testing::PageCommandsTest {
 protected:
  fs::path settings_file() const { return data.path() / "settings.json"; }
  void write_settings_file(const std::string& bytes) { std::ofstream(settings_file(), std::ios::binary) << bytes; }
};

TEST_F(SettingsFileReadsTest, ReadingCommandsLeaveAnUnusableFileAlone) {
  const struct {
    const char* command;
    json args;
    bool answers;  // the vocabulary's read reports the file instead of an empty list
  } reads[] = {
      {"get_model_path", json{{"modelId", "Small"}}, true},
      {"get_available_models", json::object(), true},
      {"get_history", json::object(), true},
      {"get_custom_words", json::object(), false},
  };
  for (const std::string bytes : kUnusableFiles) {
    for (const auto& [command, args, answers] : reads) {
      write_settings_file(bytes);
      const auto reply = call(command, args);
      EXPECT_EQ(reply.has_value(), answers) << command;
      if (!answers) {
        EXPECT_TRUE(reply.error().starts_with("Failed to load settings: ")) << reply.error();
      }
      EXPECT_EQ(corva::testing::read_file(settings_file()), bytes) << command;
      EXPECT_FALSE(fs::exists(data.path() / "settings.json.bak")) << command;
    }
  }
}

// Its resolution of the model only reads; the one write is the save of the live record.
TEST_F(SettingsFileReadsTest, SetSelectedModelWritesOnlyTheLiveRecord) {
  auto live = core::AppSettings::defaults(false);
  live.hotkey = "ctrl+alt+d";
  set_live_settings(live);
  for (const std::string bytes : kUnusableFiles) {
    write_settings_file(bytes);
    corva::testing::FileOpenCounter files(data.path());
    ASSERT_EQ(call("set_selected_model", json{{"model", "Turbo"}}), Reply(json(nullptr)));
    EXPECT_EQ(files.writes("settings.json"), 1);
    EXPECT_FALSE(fs::exists(data.path() / "settings.json.bak"));
    EXPECT_EQ(core::AppSettings::load()->hotkey, "ctrl+alt+d");
  }
}

}  // namespace
}  // namespace corva::commands
