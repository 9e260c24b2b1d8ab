#pragma once
// Shortest round-trip decimal digits of a float (internal to the text-form helpers).

#include <string>

namespace corva::util::float_detail {

struct Digits {
  bool negative;
  std::string digits;  // no leading zeros ("0" for zero)
  int point;           // value = 0.digits × 10^point
};

Digits shortest(float value);
Digits shortest(double value);

// Decimal form without exponent; at least `min_fraction` fraction digits (0 or 1).
std::string decimal(const Digits& d, int min_fraction);
// d[.ddd]e<exp> with a plain exponent ("1e-7", "1.5e16").
std::string exponential(const Digits& d);

}  // namespace corva::util::float_detail
