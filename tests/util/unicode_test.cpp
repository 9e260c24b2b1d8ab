/*
 * Checks the Unicode helpers on UTF-8 text and single code points: conversion both ways, trimming,
 * case mapping and character classes. Non-ASCII input is spelled as bytes or escapes, so the
 * expected results do not depend on the source encoding.
 */
#include "util/unicode.hpp"

#include <gtest/gtest.h>

namespace corva::util {
namespace {

TEST(Unicode, CodePointsRoundTrip) {
  // One character of each UTF-8 length, 1 + 2 + 3 + 4 = 10 bytes, but four code points.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u32string cps = to_code_points(text);
  EXPECT_EQ(cps, (std::u32string{U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}));
  EXPECT_EQ(from_code_points(cps), text);
  EXPECT_EQ(char_count(text), 4u);
  std::size_t length = 0;
  EXPECT_EQ(decode_at(text, 1, length), U'\u00E9');
  EXPECT_EQ(length, 2u);
  // A cut three-byte sequence uses up its two bytes and not the x, so decoding can go on at the x.
  EXPECT_EQ(decode_at("\xE2\x82"
                      "x",
                      0, length),
            REPLACEMENT_CHARACTER);
  EXPECT_EQ(length, 2u);
  // A surrogate has no UTF-8 form and is written as U+FFFD.
  EXPECT_EQ(encode_utf8(0xD800), "\xEF\xBF\xBD");
}

TEST(Unicode, WhiteSpaceAndTrim) {
  EXPECT_TRUE(is_white_space(U' '));
  EXPECT_TRUE(is_white_space(U'\u00A0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_TRUE(is_white_space(U'\u0085'));
  EXPECT_FALSE(is_white_space(U'\u200B'));  // zero-width space is not White_Space
  EXPECT_FALSE(is_white_space(U'x'));
  EXPECT_EQ(trim(" \t\n\xC2\xA0hi there\xE3\x80\x80\r "), "hi there");
  EXPECT_EQ(trim_start("  a "), "a ");
  EXPECT_EQ(trim_end("  a "), "  a");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("\xE2\x80\x8Bx\xE2\x80\x8B"), "\xE2\x80\x8Bx\xE2\x80\x8B");
}

TEST(Unicode, FullCaseMapping) {
  // The literal is split because e is a hex digit and would be read as part of the escape.
  EXPECT_EQ(to_upper("stra\xC3\x9F"
                     "e"),
            "STRASSE");                                                                         // ß -> SS
  EXPECT_EQ(to_lower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");  // final sigma
  EXPECT_EQ(to_lower("\xCE\xA3"), "\xCF\x83");                                                  // lone sigma
  EXPECT_EQ(to_lower("HeLLo \xC3\x89T\xC3\x89"), "hello \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(to_upper(U'\u00DF'), U"SS");
  // One code point can map to several, so these overloads return a string.
  EXPECT_EQ(to_lower(U'\u0130'), U"i\u0307");
  EXPECT_EQ(to_upper(U'a'), U"A");
  EXPECT_EQ(to_lower(U'1'), U"1");
}

TEST(Unicode, Properties) {
  EXPECT_TRUE(is_alphabetic(U'\u00E9'));
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_TRUE(is_numeric(U'\u00BD'));
  EXPECT_TRUE(is_alphanumeric(U'7'));
  EXPECT_TRUE(is_uppercase(U'\u00C9'));
  EXPECT_TRUE(is_lowercase(U'\u00DF'));
  EXPECT_TRUE(is_punctuation(U','));
  EXPECT_TRUE(is_punctuation(U'\u00BF'));
  EXPECT_FALSE(is_punctuation(U'+'));
  EXPECT_TRUE(is_control(U'\n'));
}

}  // namespace
}  // namespace corva::util
