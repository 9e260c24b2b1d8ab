#pragma once
// Checks and repairs on JSON text before it is parsed.

#include <cstddef>
#include <string>
#include <string_view>

namespace corva::util {

// The deepest nesting of arrays and objects in JSON text (0 for a lone scalar), counted without
// parsing, so that text too deep to handle is refused before anything is built from it.
// Brackets inside strings do not count.
[[nodiscard]] std::size_t json_nesting_depth(std::string_view text);

// The text with every `\uXXXX` escape of a lone UTF-16 surrogate (one that is not the high half
// followed by the low half of a pair) replaced by `\ufffd`. JavaScript's JSON.stringify writes a
// string holding half a pair that way; strict parsers refuse it. Everything else is unchanged.
[[nodiscard]] std::string replace_lone_surrogate_escapes(std::string_view text);

}  // namespace corva::util
