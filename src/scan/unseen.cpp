// The part of a page the photo did not see. A page cut by the frame has its
// outline run on beyond the photo's edges, so that it keeps its shape when
// straightened; the warp has nothing to show there and leaves it black. A
// black wedge in a corner is the one thing on such a page that is plainly
// wrong, so it is painted with the paper that borders it instead: the page
// then reads as a page with a blank margin, which is what its lost part
// most likely was, and the looks even it out with the rest of the paper.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "correct/correct.h"
#include "scan/scan_page.h"

namespace rectilux::scan {
namespace {

// The paper is estimated on a copy whose long side has this many pixels;
// the closing removes dark marks up to kMarkShare of that side (writing cut
// by the frame would otherwise run on into the painted part).
constexpr int kFillSide = 360;
constexpr double kMarkShare = 0.05;
// How far, in photo pixels, the warp's Lanczos kernel reaches for what
// shows: a page pixel whose source lies closer than this to the photo's
// edge is partly made of the black beyond it.
constexpr double kKernelReach = 2.0;
// The seam between the page and its painted part is this many photo pixels
// wide, so that it is not a jagged line.
constexpr double kSeamWidth = 2.0;
// The painted part is smoothed at this many working pixels, so that it
// carries the light's fall-off across the page and no streaks.
constexpr double kFillBlur = 4.0;

// How far `p` lies inside the photo, in pixels (negative outside).
double Inside(const cv::Point2d& p, cv::Size photo) {
  return std::min({p.x, p.y, photo.width - 1 - p.x, photo.height - 1 - p.y});
}

// The pixels x in [0, cols) of page row y whose source lies at least `t`
// inside the photo, as [first, end). Along a row each of the four bounds is
// a linear condition on x (the mapping's denominator is positive over the
// page), so the pixels form one run.
std::pair<int, int> RunInside(const cv::Matx33d& h, double y, cv::Size photo, double t, int cols) {
  double lo = 0, hi = cols - 1;
  // a * x + b >= 0 for each bound of the source (x or y, from below or above).
  auto bound = [&](double a, double b) {
    if (std::abs(a) < 1e-12) {
      if (b < 0) hi = -1;  // the whole row fails it
    } else if (a > 0) {
      lo = std::max(lo, -b / a);
    } else {
      hi = std::min(hi, -b / a);
    }
  };
  const double wa = h(2, 0), wb = h(2, 1) * y + h(2, 2);
  for (int axis = 0; axis < 2; ++axis) {
    const double a = h(axis, 0), b = h(axis, 1) * y + h(axis, 2);
    const double far = (axis == 0 ? photo.width : photo.height) - 1 - t;
    bound(a - t * wa, b - t * wb);      // source >= t
    bound(far * wa - a, far * wb - b);  // source <= far
  }
  if (hi < lo) return {0, 0};
  return {static_cast<int>(std::ceil(lo)), static_cast<int>(std::floor(hi)) + 1};
}

}  // namespace

void FillUnseen(cv::Mat& page, cv::Size photo, const Corners& corners) {
  if (page.empty() || page.depth() != CV_8U) return;
  // A convex outline with every corner inside the photo has every pixel
  // inside it too; the photo's own corners give the photo itself.
  if (std::all_of(corners.begin(), corners.end(),
                  [&](const cv::Point2d& c) { return Inside(c, photo) >= kKernelReach; }) ||
      correct::WarpIsCopy(photo, corners, page.size(), PixelEdges{})) {
    return;
  }

  // Page pixels to photo pixels: the warp's own mapping, turned round
  // (corners TL, TR, BL, BR on the page's first and last pixels).
  const float xr = static_cast<float>(page.cols - 1), yb = static_cast<float>(page.rows - 1);
  const std::array<cv::Point2f, 4> frame = {cv::Point2f(0, 0), cv::Point2f(xr, 0),
                                            cv::Point2f(0, yb), cv::Point2f(xr, yb)};
  std::array<cv::Point2f, 4> source;
  for (int i = 0; i < 4; ++i) source[i] = cv::Point2f(corners[i]);
  cv::Matx33d h;
  try {
    h = cv::getPerspectiveTransform(frame.data(), source.data());
  } catch (const cv::Exception&) {
    return;  // a degenerate outline, which the warp has refused already
  }
  // The denominator keeps one sign over a convex outline; make it positive.
  if ((h * cv::Vec3d(xr / 2, yb / 2, 1.0))[2] < 0) h = -h;
  // How far the source of page pixel (x, y) lies inside the photo.
  auto inside = [&](double x, double y) {
    const cv::Vec3d p = h * cv::Vec3d(x, y, 1.0);
    return p[2] > 0 ? Inside({p[0] / p[2], p[1] / p[2]}, photo) : -1.0;
  };

  const double f = std::min(1.0, static_cast<double>(kFillSide) / std::max(page.cols, page.rows));
  // Sampled, not averaged: the closing and the blur below smooth it anyway.
  cv::Mat small;
  cv::resize(page, small, cv::Size(), f, f, cv::INTER_LINEAR);
  const double sx = static_cast<double>(page.cols) / small.cols;
  const double sy = static_cast<double>(page.rows) / small.rows;

  // A working pixel is seen when the whole of it comes from clear of the
  // edge: its centre lies the kernel's reach plus its own extent inside.
  const double inset = kKernelReach + std::max(sx, sy);
  cv::Mat seen(small.size(), CV_8U);
  for (int y = 0; y < small.rows; ++y) {
    auto* row = seen.ptr<std::uint8_t>(y);
    for (int x = 0; x < small.cols; ++x) {
      row[x] = inside((x + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5) >= inset ? 255 : 0;
    }
  }
  if (cv::countNonZero(seen) == 0) return;  // nothing to paint from

  // The bare paper: the writing lifted out by a closing (the black beyond
  // the edge is wider than the disc and stays), then the unseen part
  // painted in from its border and smoothed.
  const int d = std::max(3, static_cast<int>(std::max(small.cols, small.rows) * kMarkShare) | 1);
  cv::Mat paper;
  cv::morphologyEx(small, paper, cv::MORPH_CLOSE,
                   cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(d, d)));
  const cv::Mat unseen = seen == 0;
  cv::inpaint(paper, unseen, paper, 5.0, cv::INPAINT_TELEA);
  cv::GaussianBlur(paper, paper, cv::Size(0, 0), kFillBlur);

  cv::Mat fill;
  cv::resize(paper, fill, page.size(), 0, 0, cv::INTER_LINEAR);

  // Each page pixel keeps its own value in proportion to how far its
  // source lies inside the photo beyond the kernel's reach: all of it in
  // the run of a row that lies the seam's width further in, none of it
  // outside the run at the kernel's reach, a share in between.
  const int channels = page.channels();
  const std::size_t pixel = page.elemSize();
  for (int y = 0; y < page.rows; ++y) {
    const auto [part0, part1] = RunInside(h, y, photo, kKernelReach, page.cols);
    const auto [kept0, kept1] = part0 < part1
                                    ? RunInside(h, y, photo, kKernelReach + kSeamWidth, page.cols)
                                    : std::pair<int, int>{0, 0};
    if (kept0 <= 0 && kept1 >= page.cols) continue;
    auto* out = page.ptr<std::uint8_t>(y);
    const auto* in = fill.ptr<std::uint8_t>(y);
    auto paint = [&](int from, int to) {
      if (to > from) std::copy(in + from * pixel, in + to * pixel, out + from * pixel);
    };
    auto blend = [&](int from, int to) {
      for (int x = from; x < to; ++x) {
        const double a = std::clamp((inside(x, y) - kKernelReach) / kSeamWidth, 0.0, 1.0);
        for (int c = 0; c < channels; ++c) {
          const std::size_t i = x * pixel + c;
          out[i] = cv::saturate_cast<std::uint8_t>(a * out[i] + (1 - a) * in[i]);
        }
      }
    };
    if (part0 >= part1) {
      paint(0, page.cols);
      continue;
    }
    paint(0, part0);
    if (kept0 >= kept1) {
      blend(part0, part1);
    } else {
      blend(part0, kept0);
      blend(kept1, part1);
    }
    paint(part1, page.cols);
  }
}

double OutsideShare(const Corners& corners, cv::Size photo) {
  // Counted on a raster of the outline and the photo together, about 600
  // pixels across: any outline, convex or not, within the share asked for.
  double x0 = 0, y0 = 0, x1 = photo.width, y1 = photo.height;
  for (const cv::Point2d& c : corners) {
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return 0;
    x0 = std::min(x0, c.x);
    y0 = std::min(y0, c.y);
    x1 = std::max(x1, c.x);
    y1 = std::max(y1, c.y);
  }
  const double scale = 600.0 / std::max(x1 - x0, y1 - y0);
  const cv::Size size(static_cast<int>(std::ceil((x1 - x0) * scale)) + 1,
                      static_cast<int>(std::ceil((y1 - y0) * scale)) + 1);
  cv::Mat page(size, CV_8U, cv::Scalar(0));
  const int order[4] = {kTopLeft, kTopRight, kBottomRight, kBottomLeft};
  std::vector<cv::Point> outline;
  for (const int k : order) {
    outline.emplace_back(cvRound((corners[k].x - x0) * scale),
                         cvRound((corners[k].y - y0) * scale));
  }
  cv::fillPoly(page, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
  const int all = cv::countNonZero(page);
  if (all == 0) return 0;
  const cv::Rect seen(cvRound(-x0 * scale), cvRound(-y0 * scale), cvRound(photo.width * scale),
                      cvRound(photo.height * scale));
  const int inside = cv::countNonZero(page(seen & cv::Rect(cv::Point(), size)));
  return static_cast<double>(all - inside) / all;
}

}  // namespace rectilux::scan
