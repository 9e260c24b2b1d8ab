/*
 * Converts between UTF-8 and code points, classifies characters, trims white space and maps case.
 * Functions that walk text share one decoding step, which consumes at least one byte and reports
 * U+FFFD for invalid input, so their loops end on malformed text too. Character properties come
 * from ICU lookups. Case mapping of whole strings goes through ICU's UTF-16 strings and back, with
 * invalid bytes replaced beforehand.
 */
#include "util/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "util/utf8.hpp"
#include "util/utf8_decode.hpp"

namespace corva::util {

char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto step = utf8_detail::decode(text, pos);
  length = step.length;
  return step.code_point;
}

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  // The byte count is an upper bound, since each code point uses up at least one byte.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto step = utf8_detail::decode(text, pos);
    out.push_back(step.code_point);
    pos += step.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no valid UTF-8 encoding; replacing them first keeps
  // the output well-formed.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT_CHARACTER;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // The lead byte takes the top bits and each following byte six more: U+20AC gives 0xE2, 0x82,
    // 0xAC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

std::string from_code_points(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // The body moves `pos` and the loop header counts, so an invalid subpart counts as one
  // character.
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += utf8_detail::decode(text, pos).length;
  return count;
}

namespace {

UChar32 icu(char32_t c) { return static_cast<UChar32>(c); }

bool has_category(char32_t c, std::uint32_t mask) { return (U_GET_GC_MASK(icu(c)) & mask) != 0; }

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString from_utf8(std::string_view text) {
  // Valid text skips the extra copy. Other text is cleaned by utf8_lossy first, so its replacement
  // characters match those of the other functions here.
  if (is_valid_utf8(text))
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const std::string clean = utf8_lossy(text);
  return icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size())));
}

}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(icu(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(icu(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) { return has_category(c, U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK); }
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(icu(c), UCHAR_UPPERCASE); }
bool is_lowercase(char32_t c) { return u_hasBinaryProperty(icu(c), UCHAR_LOWERCASE); }
bool is_punctuation(char32_t c) { return has_category(c, U_GC_P_MASK); }
bool is_control(char32_t c) { return has_category(c, U_GC_CC_MASK); }
bool is_format(char32_t c) { return has_category(c, U_GC_CF_MASK); }

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto step = utf8_detail::decode(text, pos);
    // Invalid bytes count as text, so trimming stops at them and keeps them.
    if (!step.valid || !is_white_space(step.code_point)) break;
    pos += step.length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  // Walk forward, remembering where the last non-white-space character ended.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto step = utf8_detail::decode(text, pos);
    pos += step.length;
    // For "a b " `end` becomes 1, stays there over the inner space, becomes 3, and ignores the
    // last space. Text of white space alone leaves it at 0, giving an empty view.
    if (!step.valid || !is_white_space(step.code_point)) end = pos;
  }
  return text.substr(0, end);
}

// The result is a view into the caller's buffer and must not outlive it.
std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// The root locale keeps results independent of the machine's settings; under Turkish rules, for
// example, "I" would become a dotless i.
std::string to_lower(std::string_view text) { return to_utf8(from_utf8(text).toLower(icu::Locale::getRoot())); }
std::string to_upper(std::string_view text) { return to_utf8(from_utf8(text).toUpper(icu::Locale::getRoot())); }

namespace {

// The result is a string because one character can map to several: U+00DF in upper case gives
// "SS". With no neighbours to look at, a capital sigma gives the ordinary small sigma, not the
// final one.
std::u32string map_one(char32_t c, bool lower) {
  icu::UnicodeString s(icu(c));
  if (lower)
    s.toLower(icu::Locale::getRoot());
  else
    s.toUpper(icu::Locale::getRoot());
  std::u32string out;
  // ICU stores UTF-16, so the index moves by whole code points; stepping by one unit would visit
  // the second half of a surrogate pair.
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(s.char32At(i)));
  return out;
}

}  // namespace

std::u32string to_lower(char32_t c) { return map_one(c, true); }
std::u32string to_upper(char32_t c) { return map_one(c, false); }

}  // namespace corva::util
