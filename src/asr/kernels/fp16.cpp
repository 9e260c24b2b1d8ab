/*
 * Converts between half and single floats: widening reads a table that convert_fp16 fills with all
 * 65536 results on first use, narrowing works on the bits directly.
 */
#include "asr/kernels/fp16.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <memory>

namespace corva::asr {
namespace {

float convert_fp16(std::uint16_t h) {
  const std::uint32_t sign = (h >> 15) & 1u;
  const std::uint32_t exponent = (h >> 10) & 0x1fu;
  const std::uint32_t mantissa = h & 0x3ffu;
  float value = 0.0f;
  if (exponent == 0) {
    value = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    value = mantissa == 0 ? INFINITY : NAN;
  } else {
    // The hidden bit makes the mantissa an integer scaled by 2^10, hence 25 = 15 + 10: 0x3e00 has
    // exponent 15 and gives 1536 · 2^−10 = 1.5.
    value = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
  }
  return sign ? -value : value;
}

const std::array<float, 65536>& fp16_table() {
  static const std::unique_ptr<std::array<float, 65536>> table = [] {
    auto t = std::make_unique<std::array<float, 65536>>();
    for (std::uint32_t i = 0; i < 65536; ++i) (*t)[i] = convert_fp16(static_cast<std::uint16_t>(i));
    return t;
  }();
  return *table;
}

}  // namespace

float fp16_to_fp32(std::uint16_t h) { return fp16_table()[h]; }

std::uint16_t fp32_to_fp16(float f) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const std::uint32_t abs = bits & 0x7fffffffu;
  if (abs > 0x7f800000u) return static_cast<std::uint16_t>(sign | 0x7e00u);   // NaN
  // 0x477ff000 is 65520, halfway between the largest finite half, 65504, and 65536; the tie
  // already goes to infinity.
  if (abs >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);  // rounds to infinity
  if (abs < 0x38800000u) {
    // Subnormal half (or zero): value / 2^-24, rounded to nearest even.
    const float scaled = std::bit_cast<float>(abs) * 16777216.0f;
    const float rounded = std::nearbyint(scaled);
    // A value that rounds up to 1024 becomes 0x400, the smallest normal half, with no special
    // case.
    return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(rounded));
  }
  const std::uint32_t exponent = (abs >> 23) - 112;
  std::uint32_t mantissa = abs & 0x7fffffu;
  std::uint32_t half = (exponent << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1fffu;
  // A carry out of the mantissa runs into the exponent: 0x3fff plus one is 0x4000, which is 2.0.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return static_cast<std::uint16_t>(sign | half);
}

}  // namespace corva::asr
