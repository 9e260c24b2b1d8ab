#pragma once
// What the history cleanup deletes.

#include <cstdint>
#include <string>
#include <variant>

namespace corva::delivery {

struct KeepAll {
  bool operator==(const KeepAll&) const = default;
};
struct KeepDays {
  std::uint32_t days = 0;
  bool operator==(const KeepDays&) const = default;
};

using RetentionMode = std::variant<KeepAll, KeepDays>;

// "KeepAll" or "KeepDays(30)".
std::string retention_mode_debug(const RetentionMode& mode);

struct RetentionPolicy {
  RetentionMode mode = KeepAll{};
  // Spares rows whose saved column is nonzero.
  bool preserve_saved = true;

  // "RetentionPolicy { mode: KeepDays(30), preserve_saved: true }"
  std::string debug() const;
  bool operator==(const RetentionPolicy&) const = default;
};

}  // namespace corva::delivery
