// Small geometric types shared by detection, correction and tuning.
#pragma once

#include <array>

#include <opencv2/core.hpp>

namespace rectilux {

// Four page corners, always in the order top-left, top-right, bottom-left,
// bottom-right; double coordinates, origin at the top-left pixel, x to the
// right, y downward.
using Corners = std::array<cv::Point2d, 4>;
enum CornerIndex { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };

// Band widths in whole pixels on the four edges of an image.
struct PixelEdges {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  bool operator==(const PixelEdges& o) const {
    return top == o.top && bottom == o.bottom && left == o.left && right == o.right;
  }
};

// The corners of a whole w x h image: (0,0), (w-1,0), (0,h-1), (w-1,h-1).
inline Corners ImageCorners(int width, int height) {
  return {cv::Point2d(0, 0), cv::Point2d(width - 1, 0), cv::Point2d(0, height - 1),
          cv::Point2d(width - 1, height - 1)};
}

}  // namespace rectilux
