/*
 * Works out window geometry from its arguments alone, keeping no state and making no window calls.
 */
#include "tuning/arrange.h"

#include <algorithm>
#include <cmath>

namespace rectilux::tuning {

cv::Size FitImageArea(cv::Size image, const cv::Rect& screen, cv::Size extra, int room) {
  if (image.width <= 0 || image.height <= 0) return cv::Size(1, 1);
  const double max_w =
      std::min(0.9 * screen.width, static_cast<double>(screen.width) - std::max(0, room)) -
      std::max(0, extra.width);
  const double max_h = 0.9 * screen.height - std::max(0, extra.height);
  // For a 2000 x 1000 image on a 1000 x 800 screen with no extra and room 300, the limits are 700
  // and 720, so the scale is 0.35 and the area 700 x 350. Decorations wider or taller than the
  // limit make it negative; the scale is then 0 and each side 1.
  const double scale = std::max(0.0, std::min({1.0, max_w / image.width, max_h / image.height}));
  // Rounded down, so that the frame never passes the limits (the small
  // allowance keeps an exact product from dropping a pixel).
  const auto side = [scale](int length) {
    return std::max(1, static_cast<int>(std::floor(length * scale + 1e-9)));
  };
  return cv::Size(side(image.width), side(image.height));
}

cv::Point BesidePosition(const cv::Rect& anchor, cv::Size size, const cv::Rect& screen) {
  const int right = anchor.x + anchor.width + kWindowGap;
  const int left = anchor.x - kWindowGap - size.width;
  int x = right;
  if (right + size.width > screen.x + screen.width && left >= screen.x) x = left;
  int y = anchor.y;
  if (y + size.height > screen.y + screen.height) y = screen.y + screen.height - size.height;
  // Comes last so that a frame taller than the screen keeps its top edge visible and overflows at
  // the bottom.
  y = std::max(y, screen.y);
  return cv::Point(x, y);
}

}  // namespace rectilux::tuning
