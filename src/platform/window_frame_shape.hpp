#pragma once
// The visible outline of a page's frame (a rectangle with round corners, a pill when the radius
// is half the height) as the rows of rectangles an X window shape is made of. Windows that
// cannot blend their transparent corners (no compositing manager) are cut to this outline.

#include <vector>

namespace corva::platform {

// In the window's logical pixels, as the page lays the frame out.
struct FrameOutline {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  double radius = 0.0;
  bool operator==(const FrameOutline&) const = default;
};

struct ShapeRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ShapeRect&) const = default;
};

// Whole pixels covered by the outline, top to bottom; runs of identical rows are merged. The
// radius is held within half the shorter side. An empty outline gives no rectangle.
std::vector<ShapeRect> frame_shape_rects(const FrameOutline& outline);

}  // namespace corva::platform
