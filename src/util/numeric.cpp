#include "util/numeric.hpp"

#include <charconv>

#include "util/float_digits.hpp"

namespace corva::util {
namespace {

std::string non_finite(double value) {
  if (value != value) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

// The layout of Rust's JSON float writer: decimal while the number of integer digits is at most
// `max_int_digits` and the leading zeros after the point are fewer than `max_leading_zeros`.
std::string json_layout(const float_detail::Digits& d, int max_int_digits, int max_leading_zeros) {
  if (d.digits == "0") return d.negative ? "-0.0" : "0.0";
  const int kk = d.point;
  if (kk > 0 && kk <= max_int_digits) return float_detail::decimal(d, 1);
  if (kk <= 0 && -kk < max_leading_zeros) return float_detail::decimal(d, 1);
  return float_detail::exponential(d);
}

}  // namespace

std::string shortest_f32(float value) {
  if (!std::isfinite(value)) return non_finite(value);
  return json_layout(float_detail::shortest(value), 13, 6);
}

std::string shortest_f64(double value) {
  if (!std::isfinite(value)) return non_finite(value);
  return json_layout(float_detail::shortest(value), 16, 5);
}

double f32_to_f64_shortest(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  const auto d = float_detail::shortest(value);
  const std::string text = (d.negative ? "-0." : "0.") + d.digits + "e" + std::to_string(d.point);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

}  // namespace corva::util
