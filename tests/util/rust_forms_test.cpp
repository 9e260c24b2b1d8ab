/*
 * Checks that strings, paths, options, lists and floating-point numbers are written as Rust's
 * Display and Debug would write them. The tables pair an input with its exact text, and the float
 * tables run each value through both forms, since they differ in the trailing ".0" and in the use
 * of exponents.
 */
#include "util/rust_forms.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corva::util {
namespace {

struct StrCase {
  // One input has a NUL in the middle, which a plain C string would cut off; its explicit length
  // of 5 keeps the x behind it.
  std::string input;
  std::string expected;
};

TEST(RustForms, DebugStrEscapesLikeRust) {
  const StrCase cases[] = {
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},
      {"it's", "\"it's\""},                // single quotes stay
      {"\x1b[0m", "\"\\u{1b}[0m\""},       // control characters
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // printable non-ASCII stays
      {"\xC2\xA0", "\"\\u{a0}\""},         // no-break space is escaped
      {"\xE2\x80\x8B", "\"\\u{200b}\""},   // format character
      {"e\xCC\x81", "\"e\\u{301}\""},      // grapheme extender
      {"a b", "\"a b\""},
      {"\xFF", "\"\xEF\xBF\xBD\""},  // invalid UTF-8 read lossily
  };
  for (const auto& c : cases) EXPECT_EQ(debug_str(c.input), c.expected) << c.input;
}

TEST(RustForms, DebugPathAndOption) {
  EXPECT_EQ(debug_path("/tmp/a \"b\"/c.wav"), "\"/tmp/a \\\"b\\\"/c.wav\"");
  // A path keeps its invalid byte visible as \xFF, while debug_str puts U+FFFD in its place.
  EXPECT_EQ(debug_path(std::filesystem::path(std::string("/x\xFF"))), "\"/x\\xFF\"");
  EXPECT_EQ(debug_option(std::string("x")), "Some(\"x\")");
  EXPECT_EQ(debug_option(std::nullopt), "None");
  EXPECT_EQ(debug_str_list({"a", "b\"c"}), "[\"a\", \"b\\\"c\"]");
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list_of(std::vector<float>{1.0f, 0.5f}, debug_f32), "[1.0, 0.5]");
}

struct FloatCase {
  double value;
  const char* display;
  const char* debug;
};

// Display writes no exponent, while Debug uses one below 0.0001 and from 1e16 up: 0.0001 stays as
// it is, 0.00001 becomes 1e-5. 123456789 is stored as the float 123456792, whose shortest
// identifying digits are 12345679, filled up with a zero to 123456790.
TEST(RustForms, F32DisplayAndDebug) {
  const float inf = std::numeric_limits<float>::infinity();
  const FloatCase cases[] = {
      {0.7, "0.7", "0.7"},
      {28.0, "28", "28.0"},
      {1e-7, "0.0000001", "1e-7"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "0.00001", "1e-5"},
      {-0.0, "-0", "-0.0"},
      {0.0, "0", "0.0"},
      {1.5, "1.5", "1.5"},
      {-2.25, "-2.25", "-2.25"},
      {1e16, "10000000000000000", "1e16"},
      {1.5e17, "150000000000000000", "1.5e17"},
      {123456789.0, "123456790", "123456790.0"},
      {std::nan(""), "NaN", "NaN"},
      {inf, "inf", "inf"},
      {-inf, "-inf", "-inf"},
      {0.1, "0.1", "0.1"},
      {16000.0, "16000", "16000.0"},
  };
  for (const auto& c : cases) {
    // The digits must be chosen at float precision: widened back to double, 0.7 would show as
    // 0.69999998...
    const float f = static_cast<float>(c.value);
    EXPECT_EQ(display_f32(f), c.display) << c.value;
    EXPECT_EQ(debug_f32(f), c.debug) << c.value;
  }
}

TEST(RustForms, F64DisplayAndDebug) {
  // 9999999999999998.0 lies just below 1e16, so Debug still writes it in full.
  const FloatCase cases[] = {
      {0.7, "0.7", "0.7"},
      {28.0, "28", "28.0"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {1e-7, "0.0000001", "1e-7"},
      {-0.0, "-0", "-0.0"},
      {1e21, "1000000000000000000000", "1e21"},
      {9999999999999998.0, "9999999999999998", "9999999999999998.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_f64(c.value), c.display) << c.value;
    EXPECT_EQ(debug_f64(c.value), c.debug) << c.value;
  }
}

}  // namespace
}  // namespace corva::util
