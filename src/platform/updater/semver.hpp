#pragma once
// Semantic versions (MAJOR.MINOR.PATCH with optional pre-release and build parts) and their
// precedence: build metadata is ignored, a pre-release sorts before its release, pre-release
// identifiers compare numerically when both are numbers and as text otherwise.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corva::platform {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;

  // Accepts an optional leading "v". Nothing for anything else that is not a version.
  [[nodiscard]] static std::optional<SemVer> parse(std::string_view text);
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace corva::platform
