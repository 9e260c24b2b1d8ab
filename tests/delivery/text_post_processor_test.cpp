/*
 * Runs the post-processor over a table of input and output pairs, then over cases that need their
 * own setup: blank text, code-like text, the switched-off state and the Nlprule method. Each table
 * row becomes one test that checks text, label, change flag and run-on flag together, so a rule
 * that alters one of them by accident shows up. The last two tests call the helpers for splitting
 * a token and tracking sentence starts directly. Log expectations need the capture sink to exist
 * before the call.
 */
#include "delivery/text_post_processor.hpp"

#include <gtest/gtest.h>

#include "util/log.hpp"

namespace corva::delivery {
namespace {

using core::TextPostProcessingMethod;

// The defaults describe the usual row, an English text that the rules changed. A row whose text
// comes back unchanged has to name the label "noop" itself.
struct Example {
  std::string input;
  std::string expected;
  std::string label = "regex";
  bool run_on = false;
  std::string language = "en";
  std::vector<std::string> custom_words = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Example.
// The quotes make leading and trailing spaces visible in a failure.
void PrintTo(const Example& example, std::ostream* out) { *out << '"' << example.input << '"'; }

class PostProcessorExamplesTest : public ::testing::TestWithParam<Example> {};

TEST_P(PostProcessorExamplesTest, ProducesTheExpectedText) {
  const Example& example = GetParam();
  auto result = TextPostProcessor::process_text(example.input, example.language, true, TextPostProcessingMethod::Auto,
                                                example.custom_words);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, example.expected);
  EXPECT_EQ(result->label, example.label);
  // The flag is derived from the two strings, so a row cannot contradict itself: "Done!" expects
  // false, "hello" with "Hello" expects true.
  EXPECT_EQ(result->changed, example.expected != example.input);
  EXPECT_EQ(result->run_on, example.run_on);
}

const std::string kBacktick = "`";

// Neighbouring rows differ in one condition. "the the" collapses, while the two-letter "on on",
// the apostrophe in "don't don't" and the comma in "word, word" keep both words. "um" goes for
// "en" and "en_US" but stays for "auto" and "english", in capitals, or before a comma, and listing
// "uh" as a custom word keeps it. The ten-word sentence counts as run-on only with a lower-case
// start and no comma. At a sentence start "kubectl" gains a capital, but "iPhone" keeps its own
// spelling.
INSTANTIATE_TEST_SUITE_P(
    Examples, PostProcessorExamplesTest,
    ::testing::Values(
        Example{"hello world", "Hello world."}, Example{"  hello   world  ", "Hello world."}, Example{"hello", "Hello"},
        Example{"42 17", "42 17", "noop"}, Example{"Done!", "Done!", "noop"},
        Example{"he said (hello there)", "He said (hello there.)"}, Example{"he said \"hello\"", "He said \"hello.\""},
        Example{"the the cat sat on on the mat", "The cat sat on on the mat.", "regex", true},
        Example{"Hello hello world", "Hello world."}, Example{"word word.", "Word."}, Example{"(word word)", "(Word)"},
        Example{"word, word", "Word, word."}, Example{"is is it", "Is is it."}, Example{"don't don't", "Don't don't."},
        Example{"um I think uh we should go go now", "I think we should go go now.", "regex", true},
        Example{"Um, I think, er... yes", "Um, I think, er... yes."},
        Example{"um what", "What", "regex", false, "en_US"}, Example{"um what", "Um what.", "regex", false, "auto"},
        Example{"um what", "Um what.", "regex", false, "english"}, Example{"UM what", "UM what."}, Example{"erm", ""},
        Example{"uh", "Uh", "regex", false, "en", {"uh"}},
        Example{"i think we should maybe go to the store tomorrow", "I think we should maybe go to the store tomorrow.",
                "regex", true},
        Example{"i think we should maybe go to the store tomorrow, ok",
                "I think we should maybe go to the store tomorrow, ok."},
        Example{"I think we should maybe go to the store tomorrow",
                "I think we should maybe go to the store tomorrow."},
        Example{"let me check kubectl logs. kubectl is fine",
                "Let me check kubectl logs. Kubectl is fine.",
                "regex",
                true,
                "en",
                {"kubectl"}},
        Example{"we deploy with Kubectl today", "We deploy with kubectl today.", "regex", false, "en", {"kubectl"}},
        Example{"i use iphone daily", "I use iPhone daily.", "regex", false, "en", {"iPhone"}},
        Example{"iphone is great", "iPhone is great.", "regex", false, "en", {"iPhone"}},
        Example{"open notepad++, then save", "Open Notepad++, then save.", "regex", false, "en", {"Notepad++"}},
        Example{"a <= b", "a <= b", "noop"}, Example{"[note] remember", "[note] remember", "noop"},
        Example{"use std::io", "use std::io", "noop"}, Example{"call foo(); now", "call foo(); now", "noop"},
        Example{kBacktick + "ls -la" + kBacktick, kBacktick + "ls -la" + kBacktick, "noop"}, Example{"x = y", "X = y."},
        Example{kBacktick + "ls" + kBacktick, kBacktick + "Ls" + kBacktick}, Example{",, ,", ""},
        Example{", so ; what :", "So ; what."}, Example{"ß is nice", "SS is nice.", "regex", false, "de"},
        // Words are split on every Unicode white-space character, not only ASCII ones.
        Example{"hello\u00A0\u3000world", "Hello world."}, Example{"", "", "noop"}));

// Three spaces become an empty text, which counts as a change although the label is "noop". The
// label alone therefore does not tell a caller whether the text differs.
TEST(PostProcessorTest, BlankInputIsTrimmedToEmpty) {
  auto result = TextPostProcessor::process_text("   ", "en", true, TextPostProcessingMethod::Auto, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "");
  EXPECT_EQ(result->label, "noop");
  EXPECT_TRUE(result->changed);
}

// One code-like part exempts the whole text: outer spaces stay, and so does "um um" after the
// address, which the filler rule would otherwise touch.
TEST(PostProcessorTest, CodeLikeTextPassesUntouchedWhateverItsShape) {
  for (std::string text : {"  fn main() {}  ", "see https://example.com um um", "x => y", "#include <stdio.h>",
                           "a == b", "println!(\"hi\")"}) {
    auto result = TextPostProcessor::process_text(text, "en", true, TextPostProcessingMethod::Regex, {"main"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, text);
    EXPECT_EQ(result->label, "noop");
    EXPECT_FALSE(result->changed);
    EXPECT_FALSE(result->run_on);
  }
}

// Switched off, not even the outer spaces are trimmed, and the label "disabled" keeps this apart
// from "noop", where the rules found nothing to do.
TEST(PostProcessorTest, DisabledReturnsTheInputAsIs) {
  auto result = TextPostProcessor::process_text("  um hello hello  ", "en", false, TextPostProcessingMethod::Auto, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "  um hello hello  ");
  EXPECT_EQ(result->label, "disabled");
  EXPECT_FALSE(result->changed);
  EXPECT_FALSE(result->run_on);
}

TEST(PostProcessorTest, NlpruleWarnsAndRunsTheSameRules) {
  // The sink has to be in place before the call, since it can only hold messages logged while it
  // exists.
  util::log::CaptureSink logs;
  auto result = TextPostProcessor::process_text("hello world", "de_DE", true, TextPostProcessingMethod::Nlprule, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "Hello world.");
  // The warning quotes the language as the caller gave it, "de_DE", with no shortening to "de".
  EXPECT_TRUE(logs.contains(util::log::Level::Warn, "corva::services::text_postprocessor",
                            "[TEXT_POST_PROCESSOR] Nlprule requested for language 'de_DE' but this hotfix build is "
                            "using regex fallback"));
}

// Plus signs belong to the core, which lets a custom word such as "Notepad++" match with a comma
// behind it. A token of nothing but punctuation goes wholly into the leading part, so the core can
// be empty.
TEST(PostProcessorTest, SplitTokenSeparatesPunctuationFromTheCore) {
  using text_postprocessor::split_token;
  const auto parts = split_token("(\"C++,\")");
  EXPECT_EQ(parts.leading, "(\"");
  EXPECT_EQ(parts.core, "C++");
  EXPECT_EQ(parts.trailing, ",\")");
  const auto none = split_token("...");
  EXPECT_EQ(none.leading, "...");
  EXPECT_EQ(none.core, "");
  EXPECT_EQ(none.trailing, "");
}

// The first argument is the state before the word, the result the state after it. A full stop
// counts even behind closing quotes and brackets, and a word with letters ends the start. "-" and
// "42" hand the state on unchanged, so in "- word" the capital still falls on "word".
TEST(PostProcessorTest, SentenceStartPassesOverWordsWithoutLetters) {
  using text_postprocessor::next_sentence_start;
  EXPECT_TRUE(next_sentence_start(false, "end.\")"));
  EXPECT_FALSE(next_sentence_start(true, "word"));
  EXPECT_TRUE(next_sentence_start(true, "-"));
  EXPECT_FALSE(next_sentence_start(false, "42"));
}

}  // namespace
}  // namespace corva::delivery
