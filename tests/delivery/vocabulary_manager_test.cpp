/*
 * Checks how custom words are cleaned, refused, stored, removed and written to disk. A table
 * drives the cleaning rules, each row with a new manager, so no word from one row can be a
 * duplicate in the next. The remaining tests follow a list through several calls, since duplicates
 * and removal depend on what is already stored. The save tests point the application's data
 * directory at a temporary folder, and look at both the settings object and the file.
 */
#include "delivery/vocabulary_manager.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace corva::delivery {
namespace {

// The name becomes part of the GoogleTest test name, so it must be unique and made of letters and
// digits. An empty error marks a row that has to succeed.
struct AddCase {
  std::string name;
  std::string input;
  std::string stored;  // empty when the word is refused
  std::string error = "";
};

void PrintTo(const AddCase& c, std::ostream* out) { *out << c.name; }

// Repeats whole pieces, not bytes: fifty times "漢" is 150 bytes in UTF-8 and still passes the
// limit of 50, which shows that characters are counted.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class VocabularyAddTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(VocabularyAddTest, NormalisesOrRefuses) {
  const AddCase& c = GetParam();
  CustomVocabularyManager manager{core::AppSettings{}};
  util::log::CaptureSink logs;
  auto added = manager.add_word(c.input);
  // A refusal is checked in three places: the returned error, the same text in the log under
  // "corva::errors", and a list that stayed empty.
  if (c.error.empty()) {
    ASSERT_TRUE(added) << added.error().display();
    EXPECT_EQ(manager.words(), std::vector<std::string>{c.stored});
  } else {
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind(), core::CorvaError::Kind::SettingsError);
    EXPECT_EQ(added.error().display(), "Settings error: " + c.error);
    EXPECT_TRUE(logs.contains(util::log::Level::Error, "corva::errors", "Settings error: " + c.error));
    EXPECT_TRUE(manager.words().empty());
  }
}

// The rows pin the order: trim and collapse, check the length, then strip. "a & b" loses its
// ampersand after collapsing, so two spaces remain, and "< a" keeps its leading space because
// nothing trims again. In the last row 1 + 40 + 48 characters collapse to 1 + 1 + 48 = 50, which
// is just allowed.
INSTANTIATE_TEST_SUITE_P(
    Rules, VocabularyAddTest,
    ::testing::Values(
        AddCase{"TrimAndCollapse", "  two \t  words \n", "two words"},
        AddCase{"UnicodeWhiteSpace", "\u3000New\u00A0York\u2028", "New York"},
        AddCase{"SpacedAmpersandLeavesTwoSpaces", "a & b", "a  b"}, AddCase{"AngleBracketsStripped", "<word>", "word"},
        AddCase{"BracketSpaceLetter", "< a", " a"}, AddCase{"QuotesStripped", "\"it's\"", "its"},
        AddCase{"FiftyCharactersOfAnyScript", repeat("漢", 50), repeat("漢", 50)},
        AddCase{"OnlyWhiteSpace", " \t\u3000 ", "", "Word cannot be empty"},
        AddCase{"OnlyStrippedCharacters", "\"&'<>", "", "Word contains only invalid characters"},
        AddCase{"FiftyOneCharacters", repeat("a", 51), "", "Word cannot exceed 50 characters"},
        // The length is checked before stripping, so a text that stripping would shorten fails too.
        AddCase{"LengthBeforeStripping", "<" + repeat("a", 49) + ">", "", "Word cannot exceed 50 characters"},
        AddCase{"CollapsedLengthCounts", "a" + repeat(" ", 40) + repeat("b", 48), "a " + repeat("b", 48)}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return info.param.name; });

// Adding a word that is already there succeeds without storing it. The comparison uses the cleaned
// form, so "  Kubectl " equals "Kubectl", while "kubectl" is a second word.
TEST(VocabularyTest, DuplicatesAreSkippedButCaseMatters) {
  CustomVocabularyManager manager{core::AppSettings{}};
  util::log::CaptureSink logs;
  // The "already exists" message is logged at Debug, so the limit is raised for the calls and put
  // back to Info afterwards for the tests that follow.
  util::log::set_max_level(util::log::Level::Debug);
  ASSERT_TRUE(manager.add_word("Kubectl"));
  ASSERT_TRUE(manager.add_word("  Kubectl "));
  ASSERT_TRUE(manager.add_word("kubectl"));
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the comma inside the braces.
  EXPECT_EQ(manager.words(), (std::vector<std::string>{"Kubectl", "kubectl"}));
  util::log::set_max_level(util::log::Level::Info);
  EXPECT_TRUE(logs.contains(util::log::Level::Debug, "corva::services::vocabulary_manager",
                            "[VOCABULARY] Word 'Kubectl' already exists"));
  EXPECT_EQ(logs.count("[VOCABULARY] Added word: 'Kubectl'"), 1u);
}

// Removal does not clean its argument as adding does: "alpha " with a space matches nothing and
// leaves all three entries. "alpha" takes out both copies. A word that was never in the list still
// gives success and the "Removed word" message, so neither proves that something went.
TEST(VocabularyTest, RemoveMatchesBytesExactlyAndAlwaysLogs) {
  core::AppSettings settings;
  settings.custom_words = {"alpha", "beta", "alpha"};  // a loaded list is taken unchanged
  CustomVocabularyManager manager{settings};
  EXPECT_EQ(manager.words(), settings.custom_words);
  util::log::CaptureSink logs;
  ASSERT_TRUE(manager.remove_word("alpha "));
  EXPECT_EQ(manager.words().size(), 3u);
  ASSERT_TRUE(manager.remove_word("alpha"));
  EXPECT_EQ(manager.words(), std::vector<std::string>{"beta"});
  ASSERT_TRUE(manager.remove_word("gamma"));
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva::services::vocabulary_manager",
                            "[VOCABULARY] Removed word: 'gamma'"));
}

TEST(VocabularyTest, SaveWritesTheListIntoTheSettingsFile) {
  corva::testing::TempDir folder;
  // Declared after the folder and therefore destroyed before it, so the variable's guard ends
  // while the directory still exists.
  corva::testing::ScopedEnv data_dir("CORVA_APP_DATA_DIR", folder.path().string());
  core::AppSettings settings;
  CustomVocabularyManager manager{settings};
  ASSERT_TRUE(manager.add_word("iPhone"));
  ASSERT_TRUE(manager.add_word("Notepad++"));
  auto saved = manager.save_to_settings(settings);
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(settings.custom_words, (std::vector<std::string>{"iPhone", "Notepad++"}));
  std::ifstream file(folder.path() / "settings.json");
  std::stringstream text;
  text << file.rdbuf();
  // Compares the raw text, which fixes the two-space indentation and the order in which the words
  // were added.
  EXPECT_NE(text.str().find("\"custom_words\": [\n    \"iPhone\",\n    \"Notepad++\"\n  ]"), std::string::npos)
      << text.str();
}

// The new list goes into the settings object before validation, so a failed save leaves it changed
// in memory while no file is written. A caller cannot take the error to mean that nothing
// happened.
TEST(VocabularyTest, SaveReturnsTheValidationErrorButKeepsTheNewList) {
  corva::testing::TempDir folder;
  corva::testing::ScopedEnv data_dir("CORVA_APP_DATA_DIR", folder.path().string());
  core::AppSettings settings;
  // One below the smallest allowed value, to make validation fail for a reason unrelated to the
  // words.
  settings.history_retention_days = 0;
  CustomVocabularyManager manager{settings};
  ASSERT_TRUE(manager.add_word("word"));
  auto saved = manager.save_to_settings(settings);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().display(), "Settings error: History retention days must be at least 1");
  EXPECT_EQ(settings.custom_words, std::vector<std::string>{"word"});
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "settings.json"));
}

}  // namespace
}  // namespace corva::delivery
