/*
 * Holds one process-wide scale in an atomic; relaxed order is enough because no other data is
 * published with it.
 */
#include "platform/display_scale.hpp"

#include <atomic>
#include <cmath>

namespace corva::platform {
namespace {

std::atomic<double>& scale_slot() {
  static std::atomic<double> scale{1.0};
  return scale;
}

// NaN, infinity and 0.5 all give 1, so the division below never meets zero; at 1.5, 300 device
// pixels become 200.
double usable(double scale) { return std::isfinite(scale) && scale >= 1.0 ? scale : 1.0; }

}  // namespace

double display_scale() { return scale_slot().load(std::memory_order_relaxed); }

void set_display_scale(double scale) { scale_slot().store(usable(scale), std::memory_order_relaxed); }

double device_to_logical(double device, double scale) { return device / usable(scale); }

ScreenPoint device_to_logical(ScreenPoint device, double scale) {
  return {device_to_logical(device.x, scale), device_to_logical(device.y, scale)};
}

}  // namespace corva::platform
