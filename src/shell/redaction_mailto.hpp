#pragma once
// The percent-encoding of the parts of a mailto address.

#include <string>
#include <string_view>

namespace corva::shell::logging {

// Unreserved ASCII bytes stay, a line feed is "%0A", a space "%20", a carriage return is
// dropped, every other byte is "%XX" with upper-case hexadecimal digits.
std::string percent_encode_for_mailto(std::string_view text);

}  // namespace corva::shell::logging
