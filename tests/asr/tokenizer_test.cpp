/*
 * Checks how text is split into pieces and turned into vocabulary tokens, and how a vocabulary's
 * special ids are laid out for each model size. Most checks share one multilingual vocabulary,
 * built on first use. Text passes through pre_split for the word pattern alone, or through
 * tokenize, whose ids are mapped back to strings so that expectations read as text. A slow search
 * over every length serves as the reference for random input, and the last test builds its own
 * vocabularies.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model_writer/model_writer.hpp"
#include "asr/decode/tokenizer.hpp"

namespace corva::asr {
namespace {

const Vocabulary& vocab() {
  static const Vocabulary v = make_vocabulary(51865, byte_level_vocabulary(50257));
  return v;
}

std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view p : pre_split(text)) out.emplace_back(p);
  return out;
}

// The limit of 1000 tokens is far above what these short texts need, so a negative count here
// means a failure and not a text that was too long.
std::vector<std::string> token_strings(std::string_view text) {
  std::vector<Token> tokens;
  EXPECT_GE(tokenize(vocab(), text, 1000, tokens), 0);
  std::vector<std::string> out;
  for (Token t : tokens) out.push_back(vocab().id_to_token[static_cast<std::size_t>(t)]);
  return out;
}

using Strings = std::vector<std::string>;

// A whitespace run gives up its last character, but only a space joins what follows. So "a   b"
// ends in " b", while the second newline of "\n\nHi" stands alone before "Hi".
TEST(Tokenizer, PreSplitFollowsTheWordPattern) {
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"Hello world", {"Hello", " world"}},
      {"they're here", {"they", "'re", " here"}},
      {"THEY'RE", {"THEY", "'", "RE"}},  // contractions are case-sensitive
      {"I'll", {"I", "'ll"}},
      {"Hello, world!", {"Hello", ",", " world", "!"}},
      {"abc123 456", {"abc", "123", " 456"}},
      {"na\xc3\xafve", {"na", "\xc3\xaf", "ve"}},  // bytes >= 0x80 are "other"
      {"caf\xc3\xa9", {"caf", "\xc3\xa9"}},
      {"a   b", {"a", "  ", " b"}},  // the last space of a run goes to the next word
      {"a  ", {"a", "  "}},          // at the end the whole run stays together
      {"\n\nHi", {"\n", "\n", "Hi"}},
      {" -5", {" -", "5"}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(pieces(text), expected) << text;
}

TEST(Tokenizer, LongestVocabularyStringPerPiece) {
  EXPECT_EQ(token_strings("Hello world"), (Strings{"Hello", " world"}));
  EXPECT_EQ(token_strings(" the 42"), (Strings{" the", " 42"}));
  EXPECT_EQ(token_strings("they're"), (Strings{"they", "'re"}));
  // Pieces without a whole-word entry fall back to shorter strings, down to single bytes.
  EXPECT_EQ(token_strings("caf\xc3\xa9"), (Strings{"caf", "\xc3", "\xa9"}));
  // Digits form one piece, and the longest match is taken from the left: "123" first, then the
  // remaining "45".
  EXPECT_EQ(token_strings("12345"), (Strings{"123", "45"}));
}

TEST(Tokenizer, TokensJoinBackToTheText) {
  for (std::string text : {"Foo, Bar", "  leading and trailing  ", "Zürich 2024: naïve—café!", "\t\r\n x"}) {
    std::string joined;
    for (const std::string& s : token_strings(text)) joined += s;
    EXPECT_EQ(joined, text);
  }
}

// The longest string at each position, found by trying every length from the longest down.
std::vector<Token> brute_force_tokens(std::string_view text) {
  std::vector<Token> out;
  for (std::string_view piece : pre_split(text)) {
    // There is no step expression because the advance depends on the match: the length of the
    // string found, or one byte when no length matched, which keeps the loop from standing still.
    for (std::size_t i = 0; i < piece.size();) {
      std::size_t len = piece.size() - i;
      for (; len > 0; --len) {
        const auto it = vocab().token_to_id.find(std::string(piece.substr(i, len)));
        if (it == vocab().token_to_id.end()) continue;
        out.push_back(it->second);
        break;
      }
      i += len == 0 ? 1 : len;
    }
  }
  return out;
}

TEST(Tokenizer, MatchesTheSearchOverEveryLength) {
  std::mt19937 random(7);
  // The doubled space makes whitespace runs more likely, and the two bytes of é are drawn
  // separately, so broken UTF-8 is covered too. The fixed seed repeats the same texts on every
  // run.
  const std::string alphabet = "aeiouthnrsAT  ,.'-12\xc3\xa9\n";
  for (int round = 0; round < 300; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::vector<Token> tokens;
    ASSERT_GE(tokenize(vocab(), text, 1 << 20, tokens), 0);
    EXPECT_EQ(tokens, brute_force_tokens(text)) << text;
  }
}

// One long word (a vocabulary entry with no limit on its length) is tokenized in a pass that
// grows with its length times the longest token, not with the cube of its length.
TEST(Tokenizer, AVeryLongWordIsTokenizedWhole) {
  const std::string word(50'000, 'q');
  std::vector<Token> tokens;
  const int count = tokenize(vocab(), word, 1 << 20, tokens);
  ASSERT_GT(count, 0);
  std::string joined;
  for (Token t : tokens) joined += vocab().id_to_token[static_cast<std::size_t>(t)];
  EXPECT_EQ(joined, word);
}

TEST(Tokenizer, CountOverTheLimitIsNegatedAndWritesNothing) {
  std::vector<Token> tokens{1, 2, 3};
  const int n = tokenize(vocab(), "Hello world, hello", 1000, tokens);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(tokenize(vocab(), "Hello world, hello", 4, tokens), 4);
  EXPECT_EQ(tokens.size(), 4u);
  // The text needs four tokens, so a limit of 4 is still enough, while 3 returns -4 and empties
  // the vector that the call before had filled.
  EXPECT_EQ(tokenize(vocab(), "Hello world, hello", 3, tokens), -4);
  EXPECT_TRUE(tokens.empty());
  EXPECT_EQ(tokenize(vocab(), "", 0, tokens), 0);
}

TEST(Vocabulary, SpecialTokensAndPlaceholdersPerVocabularySize) {
  struct Case {
    int n_vocab;
    Token eot, sot, translate, beg;
  };
  // Between sot and translate lies one id per language: 50258 + 1 + 99 gives 50358, and the 100th
  // language of the largest size moves translate and beg up by one.
  for (const Case& c : {Case{51864, 50256, 50257, 50357, 50363}, Case{51865, 50257, 50258, 50358, 50364},
                        Case{51866, 50257, 50258, 50359, 50365}}) {
    const Vocabulary v = make_vocabulary(c.n_vocab, byte_level_vocabulary(50256));
    EXPECT_EQ(v.special.eot, c.eot);
    EXPECT_EQ(v.special.sot, c.sot);
    EXPECT_EQ(v.special.translate, c.translate);
    EXPECT_EQ(v.special.beg, c.beg);
    // The timestamps close the vocabulary: 1501 ids from beg on, for example 50364 + 1501 = 51865.
    EXPECT_EQ(v.special.beg + 1501, c.n_vocab);
    EXPECT_EQ(v.id_to_token[static_cast<std::size_t>(c.beg)], "[_BEG_]");
    EXPECT_EQ(v.id_to_token[static_cast<std::size_t>(c.beg + 3)], "[_TT_3]");
    EXPECT_EQ(v.token_to_id.at("[_SOT_]"), c.sot);
  }
  const Vocabulary ml = make_vocabulary(51865, byte_level_vocabulary(50257));
  EXPECT_EQ(ml.id_to_token[50259], "[_LANG_en]");
  EXPECT_EQ(ml.id_to_token[50260], "[_LANG_zh]");
  EXPECT_EQ(ml.num_languages, 99);
  EXPECT_EQ(ml.id_to_token[static_cast<std::size_t>(ml.special.translate)], "[_TRANSLATE_]");
  EXPECT_EQ(make_vocabulary(51866, {}).num_languages, 100);
}

}  // namespace
}  // namespace corva::asr
