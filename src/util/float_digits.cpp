/*
 * Splits a float into sign, digits and decimal point position, then lays those out with or without
 * an exponent. The digits come from std::to_chars, which gives the fewest that read back as the
 * same value, so both layouts only place the point and add zeros.
 */
#include "util/float_digits.hpp"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace corva::util::float_detail {
namespace {

template <class F>
Digits shortest_of(F value) {
  char buffer[64];
  // The value must be finite, because the parsing below relies on the exponent that scientific
  // form gives.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string text(buffer, result.ptr);
  Digits d{};
  std::size_t pos = 0;
  if (text[pos] == '-') d.negative = true, ++pos;
  const std::size_t e = text.find('e', pos);
  for (std::size_t i = pos; i < e; ++i)
    if (text[i] != '.') d.digits.push_back(text[i]);
  // The text has one digit before the point and Digits has none, hence the extra 1: 1.5e+16 gives
  // digits 15 and point 17.
  d.point = std::atoi(text.c_str() + e + 1) + 1;
  return d;
}

}  // namespace

Digits shortest(float value) { return shortest_of(value); }
Digits shortest(double value) { return shortest_of(value); }

std::string decimal(const Digits& d, int min_fraction) {
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.digits == "0") {
    out += "0";
    if (min_fraction > 0) out += ".0";
  } else if (d.point <= 0) {
    out += "0.";
    // For 0.001 the digits are 1 and point is -2, so two zeros go in front of the digit.
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point < n) {
    out += d.digits.substr(0, static_cast<std::size_t>(d.point));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.point));
  } else {
    out += d.digits;
    // Digits 15 with point 17 get 17 - 2 = 15 zeros.
    out.append(static_cast<std::size_t>(d.point - n), '0');
    if (min_fraction > 0) out += ".0";
  }
  return out;
}

std::string exponential(const Digits& d) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += 'e';
  // Takes back the 1 added in shortest_of; zero has point 1 and so prints as 0e0.
  out += std::to_string(d.point - 1);
  return out;
}

}  // namespace corva::util::float_detail
