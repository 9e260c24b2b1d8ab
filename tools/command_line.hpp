#pragma once
// Command lines of the developer tools: strict numbers and the shared exit codes.

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

namespace corva::tools {

inline constexpr int kUsageError = 2;

// `text` as a whole number within [min, max], or nullopt for anything else ("", "4x", "-1" below 0).
template <class Int>
[[nodiscard]] std::optional<Int> parse_number(std::string_view text, Int min, Int max) {
  Int value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
  return value;
}

// Prints `message` and the usage text to standard error; returns the usage error code.
inline int usage_error(std::string_view message, std::string_view usage) {
  std::fprintf(stderr, "%.*s\n%.*s", static_cast<int>(message.size()), message.data(), static_cast<int>(usage.size()),
               usage.data());
  return kUsageError;
}

}  // namespace corva::tools
