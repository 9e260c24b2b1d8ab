#pragma once
// Command lines of the developer tools: strict numbers, the shared exit codes and the start of main.

#include <charconv>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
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

// The value of `option` as a whole number within [min, max], or the error "bad value 'TEXT' for OPTION".
template <class Int>
[[nodiscard]] std::expected<Int, std::string> option_number(std::string_view option, std::string_view text, Int min,
                                                            Int max) {
  if (auto value = parse_number<Int>(text, min, max)) return *value;
  return std::unexpected("bad value '" + std::string(text) + "' for " + std::string(option));
}

// Prints `message` and the usage text to standard error; returns the usage error code.
inline int usage_error(std::string_view message, std::string_view usage) {
  std::fprintf(stderr, "%.*s\n%.*s", static_cast<int>(message.size()), message.data(), static_cast<int>(usage.size()),
               usage.data());
  return kUsageError;
}

// Prints `message` to standard error; returns the failure exit code.
inline int fail(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

// A tool's main: `parse(argc, argv)` gives the options (with a `help` member) or an error; an error is
// printed with the usage (usage error code), --help prints the usage (0); else the tool's `run(options)`.
template <class Parse, class Run>
int run_tool(int argc, char** argv, std::string_view usage, Parse parse, Run run) {
  auto options = parse(argc, argv);
  if (!options) return usage_error(options.error(), usage);
  if (options->help) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  return run(*options);
}

}  // namespace corva::tools
