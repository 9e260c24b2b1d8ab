#include "util/unicode.hpp"

#include <gtest/gtest.h>

namespace corva::util {
namespace {

TEST(SplitWhitespaceTest, SplitsOnRunsOfUnicodeWhiteSpace) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_whitespace(""), Pieces{});
  EXPECT_EQ(split_whitespace(" \t\n "), Pieces{});
  EXPECT_EQ(split_whitespace("one"), Pieces{"one"});
  EXPECT_EQ(split_whitespace("  a  b\tc\n"), (Pieces{"a", "b", "c"}));
  EXPECT_EQ(split_whitespace("x\u00A0y\u3000\u2029z"), (Pieces{"x", "y", "z"}));
  // U+200B is not White_Space and stays inside its piece.
  EXPECT_EQ(split_whitespace("p\u200Bq r"), (Pieces{"p\u200Bq", "r"}));
}

}  // namespace
}  // namespace corva::util
