#include "util/ascii_case.hpp"

#include <gtest/gtest.h>

namespace corva::util {
namespace {

// Only A-Z fold: bytes of other letters (here the UTF-8 of "É" and "ß") stay as they are.
TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lowercase("Hello WORLD-42_@[`"), "hello world-42_@[`");
  EXPECT_EQ(ascii_lowercase("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
  EXPECT_TRUE(equals_ignoring_ascii_case("TrUe", "true"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(equals_ignoring_ascii_case("true", "true "));
  EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));  // 0x5B and 0x7B differ by 0x20 but are no letters
}

}  // namespace
}  // namespace corva::util
