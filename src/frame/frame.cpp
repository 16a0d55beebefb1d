// Quarter turns and edge bands of an image.
#include <climits>
#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>

#include "frame/frame.h"

namespace rectilux::frame {
namespace {

// True when the pixel buffers of the two matrices overlap.
bool SharesData(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || b.empty()) return false;
  return a.datastart < b.dataend && b.datastart < a.dataend;
}

// One band amount in pixels: a ratio of `side` below 1.0, else a count;
// truncated toward zero and kept within int range.
int BandPixels(double amount, int side) {
  double pixels = amount < 1.0 ? amount * side : amount;
  pixels = std::trunc(pixels);
  if (!(pixels > 0.0)) return 0;  // also catches NaN
  if (pixels >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(pixels);
}

}  // namespace

void RotateImage(const cv::Mat& src, cv::Mat& dst, int angle) {
  const bool quarter = angle == 90 || angle == -270 || angle == 270 || angle == -90;
  const bool half = angle == 180 || angle == -180;
  const bool whole = angle == 0 || angle == 360 || angle == -360;
  if (!quarter && !half && !whole) return;  // not a multiple of 90: untouched
  if (whole) {
    if (!SharesData(src, dst)) src.copyTo(dst);
    return;
  }
  if (src.empty()) {
    dst.release();
    return;
  }
  // Turning in place would read pixels already overwritten.
  const cv::Mat source = SharesData(src, dst) ? src.clone() : src;
  if (half) {
    cv::flip(source, dst, -1);
    return;
  }
  cv::transpose(source, dst);
  // 90 clockwise: mirror left to right; 270 (a quarter turn counter-clockwise):
  // mirror top to bottom.
  cv::flip(dst, dst, (angle == 90 || angle == -270) ? 1 : 0);
}

PixelEdges EdgePixels(const EdgeAmounts& amounts, cv::Size size) {
  PixelEdges edges;
  edges.top = BandPixels(amounts.top, size.height);
  edges.bottom = BandPixels(amounts.bottom, size.height);
  edges.left = BandPixels(amounts.left, size.width);
  edges.right = BandPixels(amounts.right, size.width);
  return edges;
}

bool EdgesFit(const PixelEdges& edges, cv::Size size) {
  const std::int64_t rows = std::int64_t{edges.top} + edges.bottom;
  const std::int64_t cols = std::int64_t{edges.left} + edges.right;
  return edges.top >= 0 && edges.bottom >= 0 && edges.left >= 0 && edges.right >= 0 &&
         rows < size.height && cols < size.width;
}

cv::Mat CutEdges(const cv::Mat& image, const PixelEdges& edges) {
  const cv::Rect inner(edges.left, edges.top, image.cols - edges.left - edges.right,
                       image.rows - edges.top - edges.bottom);
  return image(inner).clone();
}

}  // namespace rectilux::frame
