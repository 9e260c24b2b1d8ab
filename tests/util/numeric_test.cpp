/*
 * Pins two conversions at their boundaries. The cast to integers follows Rust's "as": NaN gives 0,
 * values out of range clamp to the nearest bound, and the rest lose their fraction. The
 * float-to-text functions must give the shortest decimal that reads back as the same value,
 * switching to an exponent for very large and very small numbers.
 */
#include "util/numeric.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace corva::util {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// 4294967295.0 is the largest value that fits; 4294967296.0 is the first whole number that clamps.
TEST(SaturatingCast, MatchesRustAsForU32) {
  const struct {
    double value;
    std::uint32_t expected;
  } cases[] = {
      {nan, 0},
      {inf, 4294967295u},
      {-inf, 0},
      {-0.2, 0},
      {-1.0, 0},
      {456.7, 456},
      {0.9999, 0},
      {4294967295.0, 4294967295u},
      {4294967296.0, 4294967295u},
      {1e20, 4294967295u},
      {-0.0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(saturating_cast<std::uint32_t>(c.value), c.expected) << c.value;
  EXPECT_EQ(saturating_cast<std::uint32_t>(0.4567f * 1000.0f), 456u);
}

TEST(SaturatingCast, SignedBoundsAndTruncationTowardZero) {
  EXPECT_EQ(saturating_cast<std::int32_t>(-1.9), -1);
  EXPECT_EQ(saturating_cast<std::int32_t>(1.9), 1);
  EXPECT_EQ(saturating_cast<std::int32_t>(nan), 0);
  EXPECT_EQ(saturating_cast<std::int32_t>(inf), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturating_cast<std::int32_t>(-inf), std::numeric_limits<std::int32_t>::min());
  // Beyond the maximum only by its fraction, so cutting and clamping agree on 2147483647.
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.5), 2147483647);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2147483648.9), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_cast<std::int64_t>(-9.3e18), std::numeric_limits<std::int64_t>::min());
  // This double is exactly 2^64, one more than the maximum. The maximum itself has no exact double
  // and rounds up to this value, so a bounds check made in floating point must treat it as out of
  // range.
  EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
  // Too large for a signed 64-bit integer but in range here, so a detour through int64_t would
  // give a wrong result.
  EXPECT_EQ(saturating_cast<std::uint64_t>(1e19), 10000000000000000000ull);
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0f), 255);
  EXPECT_EQ(saturating_cast<std::int16_t>(-40000.0f), -32768);
  EXPECT_EQ(saturating_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()), 0u);
}

// Whole numbers keep ".0". The plain form runs from 0.000001 up to 1e12; 1e-7 and 1e13 already
// take an exponent.
TEST(ShortestFloat, F32JsonForms) {
  const struct {
    float value;
    const char* expected;
  } cases[] = {
      {0.7f, "0.7"},
      {28.0f, "28.0"},
      {-0.0f, "-0.0"},
      {0.0f, "0.0"},
      {1e-7f, "1e-7"},
      {1e-6f, "0.000001"},
      {1e-5f, "0.00001"},
      {0.1f, "0.1"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {1.5e20f, "1.5e20"},
      {123.456f, "123.456"},
      {3.4028235e38f, "3.4028235e38"},
      {1.0f / 3.0f, "0.33333334"},
  };
  for (const auto& c : cases) {
    const std::string text = shortest_f32(c.value);
    EXPECT_EQ(text, c.expected) << c.value;
    // Catches a text with too few digits. It cannot catch a lost sign on zero, since -0.0 equals
    // 0.0; the text comparison does that.
    EXPECT_EQ(std::stof(text), c.value) << text;
  }
  EXPECT_EQ(shortest_f32(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(shortest_f32(std::numeric_limits<float>::quiet_NaN()), "NaN");
}

// The limits differ from the 32-bit ones: 1e15 is still plain and 1e16 is not, while 1e-6 already
// takes an exponent.
TEST(ShortestFloat, F64FormsAndF32AsF64) {
  EXPECT_EQ(shortest_f64(0.7), "0.7");
  EXPECT_EQ(shortest_f64(1e16), "1e16");
  EXPECT_EQ(shortest_f64(1e15), "1000000000000000.0");
  EXPECT_EQ(shortest_f64(1e-5), "0.00001");
  EXPECT_EQ(shortest_f64(1e-6), "1e-6");
  // Plain widening of 0.7f gives about 0.699999988; this conversion must give the double nearest
  // to the short text 0.7.
  EXPECT_EQ(f32_to_f64_shortest(0.7f), 0.7);
  EXPECT_EQ(f32_to_f64_shortest(28.0f), 28.0);
  // The double stands for 0.33333334, not for 1.0 / 3.0, so the check narrows it back to float.
  EXPECT_EQ(static_cast<float>(f32_to_f64_shortest(1.0f / 3.0f)), 1.0f / 3.0f);
}

}  // namespace
}  // namespace corva::util
