// Direction of a segment and its horizontal/vertical class; the sorted
// candidate lists with the image borders filled in.
#include <algorithm>
#include <cmath>
#include <vector>

#include "detect/detect.h"

namespace rectilux::detect {
namespace {

constexpr double kPi = 3.141592653589793;

bool Inside(double a, double start, double range) { return a > start && a < start + range; }

}  // namespace

double SegmentAngle(const cv::Vec4i& segment) {
  const double dy = static_cast<double>(segment[3]) - segment[1];
  const double dx = static_cast<double>(segment[2]) - segment[0];
  double degrees = std::atan2(dy, dx) * 180 / kPi;
  if (degrees < 0) degrees += 360;
  return degrees;
}

LineClass ClassifySegment(const cv::Vec4i& segment, double theta, double range) {
  if (range == 0) return LineClass::Dropped;
  const double a = SegmentAngle(segment);
  // Open windows first: horizontal ones start 90 degrees off theta, vertical
  // ones at theta itself.
  if (Inside(a, theta - 90, range) || Inside(a, theta + 90, range) || Inside(a, theta + 270, range))
    return LineClass::Horizontal;
  if (Inside(a, theta, range) || Inside(a, theta + 180, range) || Inside(a, theta - 180, range))
    return LineClass::Vertical;
  // Then the window starts themselves, which close each window on its left.
  if (a == theta + 90 || a == theta + 270 || a == theta - 90) return LineClass::Horizontal;
  if (a == theta || a == theta + 180 || a == theta - 180) return LineClass::Vertical;
  return LineClass::Dropped;
}

LineLists ClassifyLines(const std::vector<cv::Vec4i>& segments, double theta, double range, int P,
                        int Hp) {
  LineLists lists;
  for (const cv::Vec4i& segment : segments) {
    switch (ClassifySegment(segment, theta, range)) {
      case LineClass::Horizontal:
        lists.horizontal.push_back(segment);
        break;
      case LineClass::Vertical:
        lists.vertical.push_back(segment);
        break;
      case LineClass::Dropped:
        break;
    }
  }
  const cv::Vec4i top(0, 0, P - 1, 0);
  const cv::Vec4i bottom(0, Hp - 1, P - 1, Hp - 1);
  const cv::Vec4i left(0, 0, 0, Hp - 1);
  const cv::Vec4i right(P - 1, 0, P - 1, Hp - 1);
  auto& h = lists.horizontal;
  auto& v = lists.vertical;
  if (h.empty()) {
    h.push_back(top);
    h.push_back(bottom);
  } else if (h.size() == 1) {
    // A single line in the lower half gets the top border as partner.
    h.push_back(h[0][1] + h[0][3] > Hp ? top : bottom);
  }
  if (v.empty()) {
    v.push_back(left);
    v.push_back(right);
  } else if (v.size() == 1) {
    v.push_back(v[0][0] + v[0][2] > P ? left : right);
  }
  std::sort(h.begin(), h.end(), [](const cv::Vec4i& a, const cv::Vec4i& b) {
    const int ya = a[1] + a[3], yb = b[1] + b[3];
    if (ya != yb) return ya < yb;
    return a[0] + a[2] < b[0] + b[2];
  });
  std::sort(v.begin(), v.end(), [](const cv::Vec4i& a, const cv::Vec4i& b) {
    const int xa = a[0] + a[2], xb = b[0] + b[2];
    if (xa != xb) return xa < xb;
    return a[1] + a[3] < b[1] + b[3];
  });
  return lists;
}

}  // namespace rectilux::detect
