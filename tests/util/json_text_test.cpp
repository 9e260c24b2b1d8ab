#include "util/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corva::util {
namespace {

// In the fourth case object, array, object and array open inside each other, which gives 4. In the
// last one the unmatched closing brackets must not push the depth below zero, so the two openings
// still count 2.
TEST(JsonNestingDepth, CountsArraysAndObjectsButNotBracketsInStrings) {
  const struct {
    const char* text;
    std::size_t depth;
  } cases[] = {
      {"5", 0},
      {"\"[[[\"", 0},
      {"[]", 1},
      {"{\"a\": [1, {\"b\": []}]}", 4},
      {"[[], [], []]", 2},
      {R"({"a": "}}]]\"[[{{", "b": [1]})", 2},
      {R"(["\\", [2]])", 2},
      {"]]][[", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(json_nesting_depth(c.text), c.depth) << c.text;
  // At this depth a helper that called itself once per level could exhaust the stack.
  EXPECT_EQ(json_nesting_depth(std::string(20000, '[') + std::string(20000, ']')), 20000u);
}

TEST(ReplaceLoneSurrogateEscapes, ReplacesOnlyHalvesOfPairs) {
  const struct {
    const char* text;
    const char* repaired;
  } cases[] = {
      {R"("\ud83d")", R"("\ufffd")"},
      {R"("\uDE00 after")", R"("\ufffd after")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("\ud83d\u0041")", R"("\ufffd\u0041")"},
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")"},
      {R"("\ude00\ud83d")", R"("\ufffd\ufffd")"},
      {R"("\\ud83d")", R"("\\ud83d")"},
      {R"("\\\ud83d")", R"("\\\ufffd")"},
      {R"({"a": "\u00e9\n", "b": [1, "\ud800x"]})", R"({"a": "\u00e9\n", "b": [1, "\ufffdx"]})"},
      {R"("\ud83")", R"("\ud83")"},
      {"\"ends in \\", "\"ends in \\"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_lone_surrogate_escapes(c.text), c.repaired) << c.text;
}

}  // namespace
}  // namespace corva::util
