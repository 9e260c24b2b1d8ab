#pragma once
// Text forms of values as Rust's `{}` (display) and `{:?}` (debug) write them. Log and error
// texts embed these forms; build them here, never by hand at the call site.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corva::util {

// `{:?}` of a string: double quotes, with \" \\ \n \r \t \0 escaped, grapheme-extending and
// non-printable characters as \u{hex}. Invalid UTF-8 is read lossily first.
std::string debug_str(std::string_view text);

// `{:?}` of a path: the path's text (lossy UTF-8) in the string debug form.
std::string debug_path(const std::filesystem::path& path);

// `{:?}` of an optional string: Some("x") or None.
std::string debug_option(const std::optional<std::string>& value);

// `{}` of floats: shortest round-trip digits, never an exponent: 28 -> "28", 0.7 -> "0.7",
// 1e-7 -> "0.0000001", -0.0 -> "-0", NaN -> "NaN", infinities -> "inf" / "-inf".
std::string display_f32(float value);
std::string display_f64(double value);

// `{:?}` of floats: like display but always with a fraction ("28.0", "-0.0"), and in
// exponent form below 1e-4 (except zero) and from 1e16 up: "1e-7", "1.5e16".
std::string debug_f32(float value);
std::string debug_f64(double value);

// `{:?}` of a list of already formatted items: [a, b, c].
std::string debug_list(const std::vector<std::string>& item_debug_forms);

// `{:?}` of a list of strings: ["a", "b"].
std::string debug_str_list(const std::vector<std::string>& items);

// Applies `debug` to each item of `items` and joins them as a debug list.
template <class Range, class Fn>
std::string debug_list_of(const Range& items, Fn debug) {
  std::vector<std::string> forms;
  for (const auto& item : items) forms.push_back(debug(item));
  return debug_list(forms);
}

}  // namespace corva::util
