#pragma once
// Numeric conversions with Rust's semantics, free of undefined behaviour.

#include <cmath>
#include <concepts>
#include <limits>
#include <string>

namespace corva::util {

// Rust's `value as Int`: truncation toward zero, NaN -> 0, values beyond the range -> the
// nearest bound (infinities included).
template <std::integral Int, std::floating_point Float>
Int saturating_cast(Float value) noexcept {
  if (value != value) return 0;
  constexpr Int lo = std::numeric_limits<Int>::min();
  constexpr Int hi = std::numeric_limits<Int>::max();
  // The bounds as floats: lo is exact (0 or a power of two); hi + 1 is a power of two.
  constexpr long double lo_f = static_cast<long double>(lo);
  constexpr long double hi_plus_one = static_cast<long double>(hi / 2 + 1) * 2.0L;
  const long double v = static_cast<long double>(value);
  if (v <= lo_f) return lo;
  if (v >= hi_plus_one) return hi;
  return static_cast<Int>(std::trunc(v));
}

// The shortest text that reads back as the same f32, written as a JSON number in the layout
// of Rust's JSON writer: "28.0", "0.7", "0.000001", "1e-7", "1.5e20", "-0.0". Non-finite values
// give "NaN", "inf", "-inf" (JSON writers turn them into null themselves).
std::string shortest_f32(float value);
// The same for f64 (decimal form for exponents -5 ..= 16 digits).
std::string shortest_f64(double value);

// The double whose shortest text equals the f32's shortest text (0.7f -> 0.7), so a JSON
// library that writes doubles with the shortest digits writes the f32's digits.
double f32_to_f64_shortest(float value);

}  // namespace corva::util
