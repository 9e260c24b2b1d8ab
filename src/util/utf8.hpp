#pragma once
// UTF-8 validity and Rust's lossy conversion.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace corva::util {

bool is_valid_utf8(std::string_view bytes);

// Length of the longest valid UTF-8 prefix (the whole length when valid).
std::size_t valid_utf8_prefix(std::string_view bytes);

// Rust's String::from_utf8_lossy: each maximal invalid subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path's text as Rust's to_string_lossy gives it: invalid UTF-8 becomes U+FFFD.
std::string lossy_text(const std::filesystem::path& path);

}  // namespace corva::util
