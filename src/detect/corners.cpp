// Corner range and convexity checks, scaling to the working frame, the -pos
// corrections and their echo line.
#include <cmath>
#include <cstdio>
#include <string>

#include "common/failure.h"
#include "detect/detect.h"

namespace rectilux::detect {
namespace {

// Signed side of p relative to the line through a and b.
double Side(const cv::Point2d& p, const cv::Point2d& a, const cv::Point2d& b) {
  return (p.y - a.y) * (a.x - b.x) + (a.x - p.x) * (a.y - b.y);
}

// Detection coordinate to working coordinate: pixel centres onto pixel
// centres, with the two borders mapped exactly.
double ScaleAxis(double v, int detection_last, int working_last, double factor, double s) {
  if (v == 0) return 0;
  if (v == detection_last) return working_last;
  return ((v + 1) * factor * s - 1 + v * factor * s) / 2;
}

double PosValue(double value, bool ratio, int last) { return ratio ? value * last : value; }

cv::Point2d PosCorner(const PosPoint& p, cv::Size working) {
  return {PosValue(p.x, p.x_ratio, working.width - 1),
          PosValue(p.y, p.y_ratio, working.height - 1)};
}

// A coordinate truncated toward zero, printed as a whole number.
std::string Truncated(double v) {
  char text[512];
  std::snprintf(text, sizeof text, "%.0f", std::trunc(v) + 0.0);  // + 0.0: no "-0"
  return text;
}

}  // namespace

void CheckCornerRange(const Corners& corners, const DetectionFrame& frame) {
  const double P = frame.P;
  const double Hp = frame.Hp;
  for (const cv::Point2d& c : corners) {
    // Written so that a NaN coordinate fails too.
    if (!(c.x >= -2 * P && c.x <= 3 * P && c.y >= -2 * Hp && c.y <= 3 * Hp))
      throw Failure::OutLine("Error: corner Point is out of range");
  }
}

void CheckConvexQuadrilateral(const Corners& corners) {
  const cv::Point2d& c0 = corners[kTopLeft];
  const cv::Point2d& c1 = corners[kTopRight];
  const cv::Point2d& c2 = corners[kBottomLeft];
  const cv::Point2d& c3 = corners[kBottomRight];
  const bool first_diagonal = Side(c3, c1, c2) * Side(c0, c1, c2) < 0;
  const bool second_diagonal = Side(c2, c3, c0) * Side(c1, c3, c0) < 0;
  if (!(first_diagonal && second_diagonal))
    throw Failure::Error("Error: quadrilateral is not convex");
}

Corners ScaleToWorking(const Corners& corners, const DetectionFrame& frame, cv::Size working) {
  Corners scaled;
  for (size_t i = 0; i < corners.size(); ++i) {
    scaled[i].x = ScaleAxis(corners[i].x, frame.P - 1, working.width - 1, frame.cx, frame.s);
    scaled[i].y = ScaleAxis(corners[i].y, frame.Hp - 1, working.height - 1, frame.cy, frame.s);
  }
  return scaled;
}

Corners ApplyPos(const Corners& corners, const Settings& settings, cv::Size working) {
  const auto& pos = settings.pos;
  const Corners values = {PosCorner(pos.top_left, working), PosCorner(pos.top_right, working),
                          PosCorner(pos.bottom_left, working),
                          PosCorner(pos.bottom_right, working)};
  if (pos.mode == 1) return values;
  Corners moved = corners;
  for (size_t i = 0; i < moved.size(); ++i) moved[i] += values[i];
  return moved;
}

std::string PosEchoLine(const Corners& corners) {
  static const char* const kKeys[4] = {"PosTopLeft", "PosTopRight", "PosBottomLeft",
                                       "PosBottomRight"};
  std::string line;
  for (size_t i = 0; i < corners.size(); ++i) {
    if (i > 0) line += ',';
    line += kKeys[i];
    line += ',' + Truncated(corners[i].x) + ',' + Truncated(corners[i].y);
  }
  return line;
}

}  // namespace rectilux::detect
