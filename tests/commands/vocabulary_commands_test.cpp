/*
 * Runs the custom word commands as a page would call them and compares three places after each:
 * the live settings, the settings file and the "settings-changed" events. A change loads the file,
 * alters its word list, saves it and then updates the live record and announces it. A refusal or a
 * file that cannot be loaded stops that path early, so neither list changes and no event goes out.
 * The later tests make file, live record and environment disagree on purpose, to show which of
 * them a command starts from.
 */
#include <fstream>

#include "page_fixture.hpp"
#include "support/read_file.hpp"

namespace corva::commands {
namespace {

using testing::failure;
using testing::json;
using testing::Reply;

class VocabularyCommandsTest : public testing::PageCommandsTest {
 protected:
  // Each test starts from these two words. The refusal tests expect them in the file before any
  // command has succeeded, so this seed has to reach the settings file as well as the live record.
  void SetUp() override {
    auto record = core::AppSettings::defaults(false);
    record.custom_words = {"Corvane", "Kubernetes"};
    set_live_settings(record);
  }
  std::vector<std::string> live_words() { return live_settings().custom_words; }
  // Loads from disk on each call, so a change that reached only memory shows as a difference from
  // live_words(). The result is used unchecked: call it only while the file can be loaded.
  std::vector<std::string> file_words() { return core::AppSettings::load()->custom_words; }
};

TEST_F(VocabularyCommandsTest, AddStoresTheWordTrimmedAndBroadcastsTheRecord) {
  // Both ends are trimmed and the inner run of three spaces becomes one, giving "gRPC stream". The
  // log line checked below still quotes the word as it was passed in.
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
  // 51 characters is one more than the limit of 50.
  EXPECT_EQ(call("add_custom_word", json{{"word", std::string(51, 'a')}}),
            failure("Failed to add word: Settings error: Word cannot exceed 50 characters"));
  EXPECT_EQ(live_words(), (std::vector<std::string>{"Corvane", "Kubernetes"}));
  EXPECT_TRUE(events("settings-changed").empty());
}

// Texts no user means as a word are refused by both writers; the list stays as it was.
TEST_F(VocabularyCommandsTest, WordsNoUserMeansAreRefused) {
  // The explicit length 3 keeps the zero byte, where a plain literal would end at "a". Two
  // zero-width spaces, or "& &", hold no control character but leave nothing usable, which has its
  // own text. For the list command one bad entry refuses the whole list: {"ok", ""} does not store
  // "ok". The lengths 51 and 1001 are each one past their limit.
  const struct {
    const char* command;
    json args;
    const char* reply;
  } cases[] = {
      {"add_custom_word", json{{"word", std::string("a\0b", 3)}},
       "Failed to add word: Settings error: Word cannot contain control characters"},
      {"add_custom_word", json{{"word", "a\x01b"}},
       "Failed to add word: Settings error: Word cannot contain control characters"},
      {"add_custom_word", json{{"word", "abc\u202Edef"}},
       "Failed to add word: Settings error: Word cannot contain control characters"},
      {"add_custom_word", json{{"word", "\u200B\u200B"}},
       "Failed to add word: Settings error: Word contains only invalid characters"},
      {"add_custom_word", json{{"word", "& &"}},
       "Failed to add word: Settings error: Word contains only invalid characters"},
      {"update_custom_words", json{{"words", {"ok", ""}}},
       "Failed to save settings: Settings error: Word cannot be empty"},
      {"update_custom_words", json{{"words", {"   "}}},
       "Failed to save settings: Settings error: Word cannot be empty"},
      {"update_custom_words", json{{"words", {"a\nb"}}},
       "Failed to save settings: Settings error: Word cannot contain control characters"},
      {"update_custom_words", json{{"words", {std::string(51, 'w')}}},
       "Failed to save settings: Settings error: Word cannot exceed 50 characters"},
      {"update_custom_words", json{{"words", std::vector<std::string>(1001, "w")}},
       "Failed to save settings: Settings error: Custom vocabulary cannot exceed 1000 words"},
  };
  // Live list and file are both checked after each case, because a refusal that came after the
  // save would leave them different.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call(c.command, c.args), failure(c.reply));
    EXPECT_EQ(live_words(), (std::vector<std::string>{"Corvane", "Kubernetes"}));
    EXPECT_EQ(file_words(), (std::vector<std::string>{"Corvane", "Kubernetes"}));
  }
  EXPECT_TRUE(events("settings-changed").empty());
  // A line break between two words is white space: the word is stored with one space there.
  EXPECT_EQ(call("add_custom_word", json{{"word", "gRPC\nstream"}}), Reply(json(nullptr)));
  EXPECT_EQ(live_words(), (std::vector<std::string>{"Corvane", "Kubernetes", "gRPC stream"}));
}

// The comparison is case-sensitive: "corvane" removes nothing, yet the command succeeds and
// announces the settings. Together with the real removal that makes two events.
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
  // The list command checks its words but does not tidy them as adding does: the spaces stay and "
  // a " is kept twice. An empty list is accepted and clears the vocabulary.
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
  // Saved straight to disk, so the live record still holds Corvane and Kubernetes while the file
  // holds FromFile. The result FromFile, New can only come from the file.
  auto on_disk = *core::AppSettings::load();
  on_disk.custom_words = {"FromFile"};
  ASSERT_TRUE(on_disk.save().has_value());
  EXPECT_EQ(call("get_custom_words"), Reply(json(std::vector<std::string>{"FromFile"})));
  EXPECT_EQ(call("add_custom_word", json{{"word", "New"}}), Reply(json(nullptr)));
  EXPECT_EQ(live_words(), (std::vector<std::string>{"FromFile", "New"}));
}

// A file that cannot be read must not be taken for the defaults: the change would replace the
// live settings, and the file's bytes, by them.
TEST_F(VocabularyCommandsTest, AFileThatCannotBeReadChangesNothing) {
  auto record = core::AppSettings::defaults(false);
  // Values set explicitly beside the words, so that the comparison with the whole record below
  // covers more than the word list.
  record.hotkey = "ctrl+alt+z";
  record.audio_feedback_volume = 0.3f;
  record.custom_words = {"alpha", "beta"};
  set_live_settings(record);
  // The first text is valid UTF-8 but broken JSON; the second holds the byte 0xff, which never
  // occurs in UTF-8. The first reason stops after its colon because only the start of the error is
  // compared.
  const struct {
    const char* label;
    std::string bytes;
    std::string reason;
  } files[] = {
      {"does not parse", R"({ "hotkey": "ctrl+alt+z", oops)", "Settings error: Parse error: "},
      {"not UTF-8", "{ \"hotkey\": \"ctrl+alt+z\xff\" }",
       "Settings error: Failed to read file: stream did not contain valid UTF-8"},
  };
  // The reading command is in the table as well: it reports the failure instead of answering with
  // the live words or an empty list.
  const struct {
    const char* command;
    json args;
  } calls[] = {
      {"add_custom_word", json{{"word", "gamma"}}},
      {"remove_custom_word", json{{"word", "alpha"}}},
      {"update_custom_words", json{{"words", {"gamma"}}}},
      {"get_custom_words", json::object()},
  };
  const auto settings_file = data.path() / "settings.json";
  for (const auto& file : files) {
    for (const auto& c : calls) {
      SCOPED_TRACE(std::string(file.label) + ", " + c.command);
      // Written anew for each pair of file and command, so one command's effect cannot carry over
      // to the next. The temporary stream closes at the end of the statement, which puts the bytes
      // on disk before the call.
      std::ofstream(settings_file, std::ios::binary | std::ios::trunc) << file.bytes;
      const auto reply = call(c.command, c.args);
      ASSERT_FALSE(reply.has_value());
      EXPECT_TRUE(reply.error().starts_with("Failed to load settings: " + file.reason)) << reply.error();
      EXPECT_EQ(live_settings(), record);
      EXPECT_EQ(corva::testing::read_file(settings_file), file.bytes);
      // No backup copy may appear either, since the file has to be left exactly as it was found.
      EXPECT_FALSE(std::filesystem::exists(data.path() / "settings.json.bak"));
      EXPECT_TRUE(events("settings-changed").empty());
    }
  }
}

// The environment's overrides last for the process; the file keeps what the user chose.
TEST_F(VocabularyCommandsTest, OverridesAreLiveButNotWrittenToTheFile) {
  auto record = core::AppSettings::defaults(false);
  record.hotkey = "ctrl+alt+z";
  record.model_path = "/models/chosen.bin";
  record.custom_words = {"alpha"};
  set_live_settings(record);
  // Set only after the record is stored, so the file says "ctrl+alt+z" while the environment says
  // "f9". The command then has to keep the two apart: f9 goes to the live record, ctrl+alt+z stays
  // in the file.
  corva::testing::ScopedEnv hotkey{"CORVA_HOTKEY", "f9"};
  corva::testing::ScopedEnv model{"CORVA_MODEL_PATH", "/tmp/trial.bin"};
  ASSERT_EQ(call("add_custom_word", json{{"word", "gamma"}}), Reply(json(nullptr)));
  EXPECT_EQ(live_settings().hotkey, "f9");
  EXPECT_EQ(live_settings().model_path, std::optional<std::string>("/tmp/trial.bin"));
  // Parsed from the raw text and not through AppSettings::load(), so the check concerns the
  // written values alone and no override can take part in it.
  const auto on_disk = core::from_json_text(corva::testing::read_file(data.path() / "settings.json"));
  ASSERT_TRUE(on_disk.has_value());
  EXPECT_EQ(on_disk->hotkey, "ctrl+alt+z");
  EXPECT_EQ(on_disk->model_path, std::optional<std::string>("/models/chosen.bin"));
  EXPECT_EQ(on_disk->custom_words, (std::vector<std::string>{"alpha", "gamma"}));
}

TEST_F(VocabularyCommandsTest, AnUnsavableFileIsReportedAndTheLiveListKept) {
  // A folder under the file's name can be neither read nor replaced as a file. The command fails
  // at its first step, the load, which is why the text speaks of loading and not of saving.
  std::filesystem::remove(data.path() / "settings.json");
  std::filesystem::create_directory(data.path() / "settings.json");
  const auto reply = call("update_custom_words", json{{"words", {"x"}}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(),
            "Failed to load settings: Settings error: Failed to read file: Is a directory (os error 21)");
  EXPECT_EQ(live_words(), (std::vector<std::string>{"Corvane", "Kubernetes"}));
  EXPECT_TRUE(events("settings-changed").empty());
}

}  // namespace
}  // namespace corva::commands
