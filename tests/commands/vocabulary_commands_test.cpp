#include "page_fixture.hpp"

namespace corva::commands {
namespace {

using testing::failure;
using testing::json;
using testing::Reply;

class VocabularyCommandsTest : public testing::PageCommandsTest {
 protected:
  void SetUp() override {
    auto record = core::AppSettings::defaults(false);
    record.custom_words = {"Corvane", "Kubernetes"};
    set_live_settings(record);
  }
  std::vector<std::string> live_words() { return live_settings().custom_words; }
  std::vector<std::string> file_words() { return core::AppSettings::load()->custom_words; }
};

TEST_F(VocabularyCommandsTest, AddStoresTheWordTrimmedAndBroadcastsTheRecord) {
  EXPECT_EQ(call("add_custom_word", json{{"word", "  gRPC   stream "}}), Reply(json(nullptr)));
  const std::vector<std::string> expected{"Corvane", "Kubernetes", "gRPC stream"};
  EXPECT_EQ(live_words(), expected);
  EXPECT_EQ(file_words(), expected);
  EXPECT_EQ(call("get_custom_words"), Reply(json(expected)));
  ASSERT_EQ(events("settings-changed").size(), 1u);
  EXPECT_EQ(events("settings-changed")[0].payload, core::to_json(live_settings()));
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva_vexa_lib::commands::content_commands",
                            "[VEXA] Custom word '  gRPC   stream ' added successfully"));

  // Already there: nothing new, still announced.
  EXPECT_EQ(call("add_custom_word", json{{"word", "Corvane"}}), Reply(json(nullptr)));
  EXPECT_EQ(live_words(), expected);
  EXPECT_EQ(events("settings-changed").size(), 2u);
}

TEST_F(VocabularyCommandsTest, RefusedWordsChangeNothing) {
  EXPECT_EQ(call("add_custom_word", json{{"word", "   "}}),
            failure("Failed to add word: Settings error: Word cannot be empty"));
  EXPECT_EQ(call("add_custom_word", json{{"word", std::string(51, 'a')}}),
            failure("Failed to add word: Settings error: Word cannot exceed 50 characters"));
  EXPECT_EQ(live_words(), (std::vector<std::string>{"Corvane", "Kubernetes"}));
  EXPECT_TRUE(events("settings-changed").empty());
}

TEST_F(VocabularyCommandsTest, RemoveMatchesExactlyAndAlwaysAnnounces) {
  EXPECT_EQ(call("remove_custom_word", json{{"word", "corvane"}}), Reply(json(nullptr)));
  EXPECT_EQ(live_words(), (std::vector<std::string>{"Corvane", "Kubernetes"}));
  EXPECT_EQ(call("remove_custom_word", json{{"word", "Corvane"}}), Reply(json(nullptr)));
  EXPECT_EQ(live_words(), (std::vector<std::string>{"Kubernetes"}));
  EXPECT_EQ(file_words(), (std::vector<std::string>{"Kubernetes"}));
  EXPECT_EQ(events("settings-changed").size(), 2u);
  EXPECT_TRUE(logs.contains_text("[VEXA] Custom word 'Corvane' removed successfully"));
}

TEST_F(VocabularyCommandsTest, UpdateReplacesTheListAsGiven) {
  const std::vector<std::string> given{" a ", "a", " a "};
  EXPECT_EQ(call("update_custom_words", json{{"words", given}}), Reply(json(nullptr)));
  EXPECT_EQ(live_words(), given);
  EXPECT_EQ(call("get_custom_words"), Reply(json(given)));
  EXPECT_EQ(call("update_custom_words", json{{"words", json::array()}}), Reply(json(nullptr)));
  EXPECT_TRUE(live_words().empty());
  EXPECT_EQ(events("settings-changed").size(), 2u);
  EXPECT_TRUE(logs.contains_text("[VEXA] update_custom_words called with 3 words"));
}

// The changing commands start from the settings file, not from the live record.
TEST_F(VocabularyCommandsTest, ChangesStartFromTheSettingsFile) {
  auto on_disk = *core::AppSettings::load();
  on_disk.custom_words = {"FromFile"};
  ASSERT_TRUE(on_disk.save().has_value());
  EXPECT_EQ(call("get_custom_words"), Reply(json(std::vector<std::string>{"FromFile"})));
  EXPECT_EQ(call("add_custom_word", json{{"word", "New"}}), Reply(json(nullptr)));
  EXPECT_EQ(live_words(), (std::vector<std::string>{"FromFile", "New"}));
}

TEST_F(VocabularyCommandsTest, AnUnsavableFileIsReportedAndTheLiveListKept) {
  std::filesystem::remove(data.path() / "settings.json");
  std::filesystem::create_directory(data.path() / "settings.json");
  const auto reply = call("update_custom_words", json{{"words", {"x"}}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("Failed to save settings: ")) << reply.error();
  EXPECT_EQ(live_words(), (std::vector<std::string>{"Corvane", "Kubernetes"}));
  EXPECT_TRUE(events("settings-changed").empty());
}

}  // namespace
}  // namespace corva::commands
