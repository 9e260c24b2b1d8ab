/*
 * Renders a retention policy as text; the policy's form embeds the mode's, so a 7-day policy reads
 * "RetentionPolicy { mode: KeepDays(7), preserve_saved: true }".
 */
#include "delivery/history_retention.hpp"

#include <fmt/format.h>

namespace corva::delivery {

std::string retention_mode_debug(const RetentionMode& mode) {
  if (const auto* keep_days = std::get_if<KeepDays>(&mode)) return fmt::format("KeepDays({})", keep_days->days);
  return "KeepAll";
}

std::string RetentionPolicy::debug() const {
  return fmt::format("RetentionPolicy {{ mode: {}, preserve_saved: {} }}", retention_mode_debug(mode), preserve_saved);
}

}  // namespace corva::delivery
