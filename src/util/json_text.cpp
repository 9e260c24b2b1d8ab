/*
 * Scans raw JSON text in two independent passes, one measuring bracket depth and one rewriting
 * surrogate escapes that have no partner. Neither pass validates the JSON: malformed text still
 * gives a result, and judging it is left to a parser. Both step over a backslash together with the
 * character after it, which keeps escaped quotes and escaped backslashes from being misread.
 */
#include "util/json_text.hpp"

#include <algorithm>
#include <optional>

namespace corva::util {
namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr std::size_t kEscapeLength = 6;  // \uXXXX

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// The code unit of the `\uXXXX` escape at `at`, if there is one.
std::optional<unsigned> unicode_escape_at(std::string_view text, std::size_t at) {
  // The length test comes first, so a position at or past the end gives nullopt and the indexing
  // below stays in bounds.
  if (at + kEscapeLength > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + kEscapeLength; ++i) {
    const auto digit = hex_digit(text[i]);
    if (!digit) return std::nullopt;
    // Each digit shifts the earlier ones up by four bits: 00e9 goes 0, 0, 14, then 14 * 16 + 9 =
    // 233.
    unit = unit * 16 + *digit;
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::size_t json_nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character, a quote included
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The depth is raised before the comparison, so [{"a":[]}] reaches 3 and an empty array
      // alone counts as 1.
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closing bracket with nothing open is ignored, since the unsigned depth would otherwise
      // wrap to a huge value.
      --depth;
    }
  }
  return deepest;
}

// In JSON a backslash appears only inside strings, where it escapes the character after it, so a
// scan from the start that takes each backslash with its next character sees every escape.
std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  // Enough for the whole result, because the replacement is as long as the escape it replaces.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t backslash = text.find('\\', i);
    if (backslash == std::string_view::npos) break;
    out.append(text.substr(i, backslash - i));
    const auto unit = unicode_escape_at(text, backslash);
    if (!unit) {
      const std::size_t escape = std::min<std::size_t>(2, text.size() - backslash);
      out.append(text.substr(backslash, escape));
      i = backslash + escape;
      continue;
    }
    if (is_high_surrogate(*unit)) {
      // A high half is kept only if the low half's escape follows directly.
      const auto next = unicode_escape_at(text, backslash + kEscapeLength);
      if (next && is_low_surrogate(*next)) {
        out.append(text.substr(backslash, 2 * kEscapeLength));
        i = backslash + 2 * kEscapeLength;
        continue;
      }
    }
    out.append(is_high_surrogate(*unit) || is_low_surrogate(*unit) ? kReplacementEscape
                                                                   : text.substr(backslash, kEscapeLength));
    i = backslash + kEscapeLength;
  }
  if (i < text.size()) out.append(text.substr(i));
  return out;
}

}  // namespace corva::util
