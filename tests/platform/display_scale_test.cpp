/*
 * Checks that device pixels become logical points by dividing both coordinates by the scale,
 * without rounding, and that an unusable scale counts as 1, in the conversion and in the shared
 * setting.
 */
#include "platform/display_scale.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corva::platform {
namespace {

TEST(DisplayScale, DevicePixelsToLogical) {
  struct Case {
    ScreenPoint device;
    double scale;
    ScreenPoint logical;
  };
  for (const Case& c : std::vector<Case>{
           {{1000, 600}, 1.0, {1000, 600}},
           {{1000, 600}, 2.0, {500, 300}},
           {{3839, 2159}, 2.0, {1919.5, 1079.5}},
           {{900, 300}, 3.0, {300, 100}},
           {{1000, 600}, 1.5, {1000 / 1.5, 400}},
           // Scales that mean nothing leave the point as it is.
           {{1000, 600}, 0.0, {1000, 600}},
           {{1000, 600}, -2.0, {1000, 600}},
           {{1000, 600}, std::numeric_limits<double>::quiet_NaN(), {1000, 600}},
       }) {
    const ScreenPoint got = device_to_logical(c.device, c.scale);
    EXPECT_DOUBLE_EQ(got.x, c.logical.x) << c.scale;
    EXPECT_DOUBLE_EQ(got.y, c.logical.y) << c.scale;
  }
}

TEST(DisplayScale, TheSharedScaleKeepsUsableValues) {
  set_display_scale(2.0);
  EXPECT_EQ(display_scale(), 2.0);
  set_display_scale(0.0);
  // Zero resets the scale to 1.0; the earlier 2.0 is not kept.
  EXPECT_EQ(display_scale(), 1.0);
  // The value is shared across the process, so it is put back for later tests.
  set_display_scale(1.0);
}

}  // namespace
}  // namespace corva::platform
