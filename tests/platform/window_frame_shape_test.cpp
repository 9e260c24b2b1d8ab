#include "platform/window_frame_shape.hpp"

#include <gtest/gtest.h>

namespace corva::platform {
namespace {

int covered_pixels(const std::vector<ShapeRect>& rects) {
  int total = 0;
  for (const auto& r : rects) total += r.width * r.height;
  return total;
}

TEST(FrameShapeRects, SquareAndEmptyOutlines) {
  struct Case {
    const char* name;
    FrameOutline outline;
    std::vector<ShapeRect> rects;
  };
  for (const Case& c : std::vector<Case>{
           {"no radius: one rectangle", {24, 24, 740, 520, 0}, {{24, 24, 740, 520}}},
           {"fractional layout rounds to whole pixels", {23.6, 4.4, 740.2, 559.6, 0}, {{24, 4, 740, 560}}},
           {"zero width", {0, 0, 0, 36, 18}, {}},
           {"negative height", {0, 0, 80, -1, 0}, {}},
       }) {
    EXPECT_EQ(frame_shape_rects(c.outline), c.rects) << c.name;
  }
}

TEST(FrameShapeRects, RoundCornersAreCutAndTheMiddleIsWhole) {
  // The settings frame: 740 x 520 at (24, 24), radius 24.
  const auto rects = frame_shape_rects({24, 24, 740, 520, 24});
  ASSERT_GT(rects.size(), 2u);
  const ShapeRect& top = rects.front();
  EXPECT_EQ(top.y, 24);
  EXPECT_GT(top.x, 24 + 10);                              // the first row lies well inside the corner
  EXPECT_EQ(top.x - 24, 24 + 740 - (top.x + top.width));  // symmetric
  // The rows between the corners are one merged rectangle of the full width.
  bool full_middle = false;
  for (const auto& r : rects) full_middle |= r.x == 24 && r.width == 740 && r.y <= 48 && r.y + r.height >= 520;
  EXPECT_TRUE(full_middle);
  EXPECT_EQ(rects.back().y + rects.back().height, 24 + 520);
  EXPECT_EQ(rects.back().x, top.x);  // bottom mirrors top
}

TEST(FrameShapeRects, PillAndOversizedRadius) {
  // The tooltip's pill, 80 x 36 with radius 18, centred in its 116 x 40 window.
  const auto pill = frame_shape_rects({18, 2, 80, 36, 18});
  const int area = covered_pixels(pill);
  // Between the inscribed stadium's area (pi r^2 + 2r(w-2r)) and the box.
  const double stadium = 3.14159265 * 18 * 18 + 36 * (80 - 36);
  EXPECT_NEAR(area, stadium, 80);
  EXPECT_LT(area, 80 * 36);
  // A radius above half the height counts as half the height.
  EXPECT_EQ(frame_shape_rects({18, 2, 80, 36, 500}), pill);
}

}  // namespace
}  // namespace corva::platform
