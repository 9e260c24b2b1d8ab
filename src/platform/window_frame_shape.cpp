/*
 * Cuts a rounded frame into rows one pixel high, insets each row by the corner arc at its centre,
 * and joins neighbouring rows of equal extent into one rectangle. Position and size are rounded to
 * whole pixels first.
 */
#include "platform/window_frame_shape.hpp"

#include <algorithm>
#include <cmath>

namespace corva::platform {
namespace {

// How far a row at `row_centre` (measured from the frame's top) is cut in at each side.
double corner_inset(double row_centre, double height, double radius) {
  const double from_edge = std::min(row_centre, height - row_centre);
  if (radius <= 0.0 || from_edge >= radius) return 0.0;
  const double dy = radius - from_edge;
  // With height 10 and radius 5, row 0 has its centre at 0.5, so dy is 4.5 and the inset 5 -
  // sqrt(4.75), about 2.82, which the caller rounds to 3.
  return radius - std::sqrt(std::max(0.0, radius * radius - dy * dy));
}

}  // namespace

std::vector<ShapeRect> frame_shape_rects(const FrameOutline& outline) {
  std::vector<ShapeRect> rows;
  const int left = static_cast<int>(std::lround(outline.x));
  const int top = static_cast<int>(std::lround(outline.y));
  const int width = static_cast<int>(std::lround(outline.width));
  const int height = static_cast<int>(std::lround(outline.height));
  if (width <= 0 || height <= 0) return rows;
  // The return above keeps the upper bound positive; `std::clamp` is undefined when it lies below
  // the lower one.
  const double radius = std::clamp(outline.radius, 0.0, std::min(width, height) / 2.0);
  for (int row = 0; row < height; ++row) {
    const int inset = static_cast<int>(std::lround(corner_inset(row + 0.5, height, radius)));
    const ShapeRect line{left + inset, top + row, width - 2 * inset, 1};
    if (line.width <= 0) continue;
    if (!rows.empty() && rows.back().x == line.x && rows.back().width == line.width &&
        rows.back().y + rows.back().height == line.y) {
      // At height 10 and radius 5, rows 1 and 2 both have inset 1 and become one rectangle of
      // height 2.
      ++rows.back().height;
    } else {
      rows.push_back(line);
    }
  }
  return rows;
}

}  // namespace corva::platform
