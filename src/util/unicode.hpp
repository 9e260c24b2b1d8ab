#pragma once
// Unicode text operations with Rust's `char`/`str` semantics, backed by ICU.
// Strings are UTF-8; invalid input is read as by utf8_lossy.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corva::util {

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

// Decodes the code point at byte offset `pos`; sets `length` to its byte count (an invalid
// subpart decodes as U+FFFD with the subpart's length). `pos` must be < text.size().
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length);
std::u32string to_code_points(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(char32_t code_point);
std::string from_code_points(std::u32string_view code_points);

// Number of code points (Rust's chars().count()).
std::size_t char_count(std::string_view text);

// Properties (Rust char methods).
bool is_white_space(char32_t c);   // White_Space (char::is_whitespace)
bool is_alphabetic(char32_t c);    // Alphabetic
bool is_numeric(char32_t c);       // general category Nd, Nl or No
bool is_alphanumeric(char32_t c);  // alphabetic or numeric
bool is_uppercase(char32_t c);     // Uppercase
bool is_lowercase(char32_t c);     // Lowercase
bool is_punctuation(char32_t c);   // general category P*
bool is_control(char32_t c);       // general category Cc
bool is_format(char32_t c);        // general category Cf (invisible: zero-width, direction marks)

// Rust's str::trim, trim_start, trim_end (Unicode White_Space).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Rust's str::split_whitespace: the non-empty pieces between runs of White_Space characters.
std::vector<std::string_view> split_whitespace(std::string_view text);

// Full case mapping (str::to_lowercase with the final-sigma rule, str::to_uppercase).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// char::to_lowercase / char::to_uppercase: one to three code points.
std::u32string to_lower(char32_t c);
std::u32string to_upper(char32_t c);

}  // namespace corva::util
