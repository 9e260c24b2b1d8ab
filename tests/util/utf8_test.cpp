#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace corva::util {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, Validity) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));   // U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // truncated
  EXPECT_EQ(valid_utf8_prefix("ab\xFF"
                              "c"),
            2u);
}

// One U+FFFD per maximal invalid subpart, as Rust's from_utf8_lossy.
TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"ok", "ok"},
      {"\xFF", R},
      {"a\xFF\xFE"
       "b",
       "a" + R + R + "b"},
      {"\xE2\x82", R},  // truncated 3-byte sequence: one
      {"\xE2\x82"
       "a",
       R + "a"},
      {"\xF0\x9F\x98", R},  // truncated 4-byte: one
      {"\xF0\x9F\x98"
       "\xF0\x9F\x98\x80",
       R + "\xF0\x9F\x98\x80"},
      {"\xC0\x80", R + R},                  // C0 is never a lead byte
      {"\xE0\x80\x80", R + R + R},          // E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R},          // surrogate: ED needs 80..9F
      {"\xF4\x90\x80\x80", R + R + R + R},  // F4 needs 80..8F
      {"\xF5\x80", R + R},                  // F5 is never a lead byte
      {"\x80\x80", R + R},                  // lone continuation bytes
      {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", R + R + R + R + "A"},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.input), c.expected);
}

TEST(Utf8, PathTextIsLossy) {
  EXPECT_EQ(lossy_text(std::filesystem::path("/tmp/a\xFF"
                                             "b.wav")),
            "/tmp/a" + R + "b.wav");
}

}  // namespace
}  // namespace corva::util
