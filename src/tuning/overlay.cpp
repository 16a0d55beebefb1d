#include "tuning/overlay.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

namespace rectilux::tuning {
namespace {

constexpr int kLineType = cv::LINE_AA;
constexpr int kShift = 0;

bool Finite(const cv::Point2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Corner points are drawn at whole pixels: the double coordinate rounded to
// the nearest integer (halves to even).
cv::Point DrawPoint(const cv::Point2d& p) { return {cvRound(p.x), cvRound(p.y)}; }

// Lines between corner points are first cut to a square of +-2^20 pixels
// around the origin: far larger than any image, so the visible part is the
// same, while ends far outside (near-parallel sides cross millions of
// pixels away) neither wrap around the int range when rounded nor make a
// thick anti-aliased line take seconds to rasterise.
constexpr double kFar = 1048576.0;

bool Inside(const cv::Point2d& p) { return std::abs(p.x) <= kFar && std::abs(p.y) <= kFar; }

// Liang-Barsky clipping of a -> b to the square; false when nothing is left.
bool ClipFar(cv::Point2d& a, cv::Point2d& b) {
  if (Inside(a) && Inside(b)) return true;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x + kFar, kFar - a.x, a.y + kFar, kFar - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  }
  if (!(t0 <= t1)) return false;
  const cv::Point2d from = a;
  a = from + cv::Point2d(dx, dy) * t0;
  b = from + cv::Point2d(dx, dy) * t1;
  return true;
}

void DrawCornerLine(cv::Mat& image, cv::Point2d a, cv::Point2d b, const cv::Scalar& colour,
                    int thickness) {
  if (!Finite(a) || !Finite(b) || !ClipFar(a, b)) return;
  cv::line(image, DrawPoint(a), DrawPoint(b), colour, thickness, kLineType, kShift);
}

void DrawDot(cv::Mat& image, cv::Point centre, const cv::Scalar& colour, int radius) {
  cv::circle(image, centre, radius, colour, cv::FILLED, kLineType, kShift);
}

void DrawText(cv::Mat& image, const std::string& text, cv::Point origin, const cv::Scalar& colour) {
  cv::putText(image, text, origin, cv::FONT_HERSHEY_SIMPLEX, 1.0, colour, 2, kLineType);
}

}  // namespace

int AutoOverlayThickness(int processing_width) { return std::max(1, processing_width / 200 - 2); }

int AutoCornerThickness(int working_width) { return std::max(1, working_width / 200 - 2); }

void DrawLine(cv::Mat& image, cv::Point a, cv::Point b, const cv::Scalar& colour, int thickness) {
  cv::line(image, a, b, colour, thickness, kLineType, kShift);
}

void DrawSegments(cv::Mat& image, const std::vector<cv::Vec4i>& segments, const cv::Scalar& colour,
                  int thickness) {
  for (const cv::Vec4i& s : segments) {
    DrawLine(image, cv::Point(s[0], s[1]), cv::Point(s[2], s[3]), colour, thickness);
  }
}

cv::Mat DetectionOverlay(const cv::Mat& edges, const std::vector<cv::Vec4i>& segments,
                         int thickness) {
  cv::Mat display;
  cv::cvtColor(edges, display, cv::COLOR_GRAY2BGR);
  DrawSegments(display, segments, kCyan, thickness);
  return display;
}

void DrawClassified(cv::Mat& image, const std::vector<cv::Vec4i>& segments, double theta,
                    double range, bool horizontal_on, bool vertical_on, int thickness) {
  std::vector<cv::Vec4i> horizontal;
  std::vector<cv::Vec4i> vertical;
  for (const cv::Vec4i& s : segments) {
    switch (detect::ClassifySegment(s, theta, range)) {
      case detect::LineClass::Horizontal:
        horizontal.push_back(s);
        break;
      case detect::LineClass::Vertical:
        vertical.push_back(s);
        break;
      case detect::LineClass::Dropped:
        break;
    }
  }
  if (horizontal_on) DrawSegments(image, horizontal, kBlue, thickness);
  if (vertical_on) DrawSegments(image, vertical, kGreen, thickness);
}

void DrawCandidates(cv::Mat& image, const detect::LineLists& lines, bool horizontal_on,
                    bool vertical_on, int thickness) {
  if (horizontal_on) DrawSegments(image, lines.horizontal, kBlue, thickness);
  if (vertical_on) DrawSegments(image, lines.vertical, kGreen, thickness);
}

void OutlineFigure(cv::Mat& image, const Corners& corners, int thickness, double reach) {
  const cv::Point2d& tl = corners[kTopLeft];
  const cv::Point2d& tr = corners[kTopRight];
  const cv::Point2d& bl = corners[kBottomLeft];
  const cv::Point2d& br = corners[kBottomRight];

  // Prolongations: from `corner` outward, away from `other` on the same side.
  const std::pair<const cv::Point2d*, const cv::Point2d*> prolongations[8] = {
      {&tr, &tl}, {&tl, &tr},  // top side, beyond TL then beyond TR
      {&bl, &tl}, {&tl, &bl},  // left side, beyond TL then beyond BL
      {&br, &tr}, {&tr, &br},  // right side, beyond TR then beyond BR
      {&br, &bl}, {&bl, &br},  // bottom side, beyond BL then beyond BR
  };
  for (const auto& [other, corner] : prolongations) {
    // Two coinciding corners give a side without direction: no prolongation.
    if (*other == *corner) continue;
    const cv::Point2d far = detect::ExtendBeyond(*other, *corner, reach);
    DrawCornerLine(image, *corner, far, kRed, thickness);
  }

  DrawCornerLine(image, tl, tr, kYellow, thickness);
  DrawCornerLine(image, tl, bl, kYellow, thickness);
  DrawCornerLine(image, tr, br, kYellow, thickness);
  DrawCornerLine(image, bl, br, kYellow, thickness);

  // A dot far outside the image is not visible: left out.
  for (const cv::Point2d& c : corners) {
    if (Inside(c)) DrawDot(image, DrawPoint(c), kCyan, thickness);
  }
}

cv::Mat CornerLegend(const Corners& corners, int marked) {
  struct Entry {
    const char* label;
    const char* underline;
    int label_y;
    int coordinates_y;
  };
  static const Entry kEntries[4] = {
      {"Top-Left", "________", 50, 100},
      {"Top-Right", "_________", 150, 200},
      {"Bottom-Left", "___________", 250, 300},
      {"Bottom-Right", "____________", 350, 400},
  };
  cv::Mat legend(500, 500, CV_8UC1, cv::Scalar(0));
  for (int i = 0; i < 4; ++i) {
    const Entry& e = kEntries[i];
    if (marked == i + 1) DrawText(legend, e.underline, cv::Point(25, e.label_y), kGrey200);
    DrawText(legend, e.label, cv::Point(25, e.label_y), kWhite);
    // Truncation toward zero; values beyond the int range are held at its ends.
    auto truncate = [](double v) -> long long {
      if (std::isnan(v)) return 0;
      return static_cast<long long>(std::clamp(v, -9.0e18, 9.0e18));
    };
    const std::string coordinates = "(" + std::to_string(truncate(corners[i].x)) + "," +
                                    std::to_string(truncate(corners[i].y)) + ")";
    DrawText(legend, coordinates, cv::Point(25, e.coordinates_y), kWhite);
  }
  return legend;
}

}  // namespace rectilux::tuning
