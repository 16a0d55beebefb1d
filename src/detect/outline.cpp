// Crossing points of candidate lines and the choice of the four outline lines.
#include <cmath>

#include "common/failure.h"
#include "detect/detect.h"

namespace rectilux::detect {
namespace {

Failure LinePositionFailure() { return Failure::OutLine("Error: line position is out of range"); }

// Index from a 1-based position counted from one end; -1 is the far end.
int PositionIndex(int value, int count) { return value > 0 ? value - 1 : value + count; }

}  // namespace

// Continues the line from F through G by f pixels past G. With F (0,0), G (3,4) and f 10 the
// length is 5, so the result is (9,12).
cv::Point2d ExtendBeyond(const cv::Point2d& F, const cv::Point2d& G, double f) {
  const double dx = G.x - F.x;
  const double dy = G.y - F.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  return {G.x + dx * f / length, G.y + dy * f / length};
}

// Treats both segments as endless lines, so the point may lie outside either of them. s1 and s2
// are signed triangle areas whose ratio tells how far from A to B the crossing lies: for A (0,0),
// B (10,0), C (4,-5), D (4,5) they are 20 and 30, giving x = 10 * 20 / 50 = 4.
cv::Point2d LineIntersection(const cv::Vec4i& horizontal, const cv::Vec4i& vertical, double d) {
  const cv::Point2d A(horizontal[0], horizontal[1]);
  const cv::Point2d B(horizontal[2], horizontal[3]);
  const cv::Point2d C(vertical[0], vertical[1]);
  const cv::Point2d D(vertical[2], vertical[3]);
  const double s1 = ((A.y - C.y) * (D.x - C.x) - (A.x - C.x) * (D.y - C.y)) / 2;
  const double s2 = ((C.y - B.y) * (D.x - C.x) - (C.x - B.x) * (D.y - C.y)) / 2;
  const double m = s1 + s2;
  if (m != 0) return {A.x + (B.x - A.x) * s1 / m, A.y + (B.y - A.y) * s1 / m};
  // Parallel lines: a point far outside the image.
  return ExtendBeyond((A + C) / 2, (B + D) / 2, 4 * d);
}

// Slightly longer than the image diagonal: cx is about 1, and cy is at least 1 because
// PrepareDetection truncates Hp.
double ReachLength(const DetectionFrame& frame) {
  const double w = frame.P + frame.cx;
  const double h = frame.Hp + frame.cy;
  return std::sqrt(w * w + h * h);
}

OutlineIndices OutlinePositions(const Settings& settings, const LineLists& lines) {
  const int nH = static_cast<int>(lines.horizontal.size());
  const int nV = static_cast<int>(lines.vertical.size());
  OutlineIndices indices;
  indices.t = PositionIndex(settings.outline.top, nH);
  indices.b = PositionIndex(settings.outline.bottom, nH);
  indices.l = PositionIndex(settings.outline.left, nV);
  indices.r = PositionIndex(settings.outline.right, nV);
  // A setting of 0 becomes the index count and is rejected here, as is any position beyond either
  // end of the list.
  if (indices.t < 0 || indices.b < 0 || indices.l < 0 || indices.r < 0 || indices.t > nH - 1 ||
      indices.b > nH - 1 || indices.l > nV - 1 || indices.r > nV - 1)
    throw LinePositionFailure();
  return indices;
}

OutlineIndices SameLineRule(OutlineIndices indices, const LineLists& lines) {
  const int nH = static_cast<int>(lines.horizontal.size());
  const int nV = static_cast<int>(lines.vertical.size());
  if (indices.t == nH - 1 - indices.b) {
    if (indices.t != 0 && indices.t == nH - 1)
      --indices.t;  // the top line moves one candidate up
    else
      --indices.b;  // the bottom line moves one candidate down
  }
  if (indices.l == nV - 1 - indices.r) {
    if (indices.l != 0 && indices.l == nV - 1)
      --indices.l;
    else
      --indices.r;
  }
  return indices;
}

// Relies on the sort order of ClassifyLines. Corners come out as top left, top right, bottom left,
// bottom right.
Corners OutlineCorners(const LineLists& lines, const OutlineIndices& indices, double d) {
  const int nH = static_cast<int>(lines.horizontal.size());
  const int nV = static_cast<int>(lines.vertical.size());
  const int top = indices.t;
  const int bottom = nH - 1 - indices.b;
  const int left = indices.l;
  const int right = nV - 1 - indices.r;
  if (top < 0 || top >= nH || bottom < 0 || bottom >= nH || left < 0 || left >= nV || right < 0 ||
      right >= nV)
    throw LinePositionFailure();
  const cv::Vec4i& T = lines.horizontal[top];
  const cv::Vec4i& Bm = lines.horizontal[bottom];
  const cv::Vec4i& L = lines.vertical[left];
  const cv::Vec4i& R = lines.vertical[right];
  return {LineIntersection(T, L, d), LineIntersection(T, R, d), LineIntersection(Bm, L, d),
          LineIntersection(Bm, R, d)};
}

std::string OutlineCountsLine(const LineLists& lines) {
  return EchoLine()
      .Add("OutlineTop-Bottom", lines.horizontal.size())
      .Add("OutlineLeft-Right", lines.vertical.size())
      .str();
}

}  // namespace rectilux::detect
