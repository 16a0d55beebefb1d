// Final placement of the winning page's corners on image B.
//
// Each side is sampled across its length: colour profiles across the side,
// projected onto the colour step from the page's inside to its outside, give
// one edge position per profile (the steepest step of the right polarity, to
// a fraction of a pixel). A robust line through the positions of the whole
// side stands for the side; near each corner a line through the positions of
// that end only takes its place when it agrees in direction, so a corner
// curled or bent a little still gets its own position rather than the
// crossing of lines fitted to the middle of the sides.
#include <algorithm>
#include <cmath>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "find/finder_internal.h"

namespace rectilux::find::detail {
namespace {

// Line through point p with direction d (not normalised).
struct ParamLine {
  cv::Point2d p, d;
};

bool Cross(const ParamLine& l1, const ParamLine& l2, cv::Point2d& out) {
  const double det = l1.d.x * (-l2.d.y) - l1.d.y * (-l2.d.x);
  const double len = std::hypot(l1.d.x, l1.d.y) * std::hypot(l2.d.x, l2.d.y);
  if (!(std::abs(det) > 1e-6 * len)) return false;
  const cv::Point2d r = l2.p - l1.p;
  const double s = (r.x * (-l2.d.y) - r.y * (-l2.d.x)) / det;
  out = l1.p + l1.d * s;
  return std::isfinite(out.x) && std::isfinite(out.y);
}

// Edge offset across a side (pixels along the outward normal) at position t
// along it (0 at the side's first corner, 1 at its second).
struct EdgePoint {
  double t, off;
};

// Offset = c0 + c1 * t fitted by least squares to the points within `tol`
// of the previous fit, starting from those within 2 tol of the median
// offset; nothing when fewer than min_points remain.
std::optional<cv::Vec2d> RobustOffsetFit(const std::vector<EdgePoint>& pts, double tol,
                                         std::size_t min_points) {
  if (pts.size() < min_points || pts.empty()) return std::nullopt;
  std::vector<double> offs;
  for (const EdgePoint& e : pts) offs.push_back(e.off);
  std::nth_element(offs.begin(), offs.begin() + offs.size() / 2, offs.end());
  const double median = offs[offs.size() / 2];
  cv::Vec2d c(median, 0.0);
  double limit = 2 * tol;
  for (int it = 0; it < 4; ++it) {
    double n = 0, st = 0, so = 0, stt = 0, sto = 0;
    for (const EdgePoint& e : pts) {
      if (std::abs(e.off - (c[0] + c[1] * e.t)) > limit) continue;
      n += 1, st += e.t, so += e.off, stt += e.t * e.t, sto += e.t * e.off;
    }
    if (n < double(min_points)) return std::nullopt;
    const double den = n * stt - st * st;
    if (!(den > 1e-12)) return std::nullopt;
    c[1] = (n * sto - st * so) / den;
    c[0] = (so - c[1] * st) / n;
    limit = tol;
  }
  std::size_t kept = 0;
  for (const EdgePoint& e : pts) kept += std::abs(e.off - (c[0] + c[1] * e.t)) <= tol;
  if (kept < min_points) return std::nullopt;
  return c;
}

// The fitted lines of one side: over its whole length and at either end.
struct SideFit {
  std::optional<ParamLine> whole, first_end, second_end;
};

// Unit normal of the side a-b pointing away from `centre`.
cv::Point2d OutwardNormal(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& centre) {
  const cv::Point2d d = b - a;
  const cv::Point2d nrm = cv::Point2d(-d.y, d.x) / std::hypot(d.x, d.y);
  return nrm.dot((a + b) * 0.5 - centre) < 0 ? -nrm : nrm;
}

// Edge positions across the side a-b (outward normal nrm) on the blurred
// colour image `img` (8-bit BGR); reach in pixels.
std::vector<EdgePoint> EdgePoints(const cv::Mat& img, const cv::Point2d& a, const cv::Point2d& b,
                                  const cv::Point2d& nrm, int reach, const FinderParams& p) {
  const cv::Point2d d = b - a;
  const double len = std::hypot(d.x, d.y);
  const int n = p.corner_samples;
  const int width = 2 * reach + 1;
  // Samples stop short of the corners by the reach, where profiles would
  // cross the neighbouring side.
  const double margin = std::min(0.2, (reach + 2) / len);
  cv::Mat mx(n, width, CV_32F), my(n, width, CV_32F);
  std::vector<double> ts(n);
  std::vector<bool> inside(n, true);
  for (int i = 0; i < n; ++i) {
    ts[i] = n > 1 ? margin + (1 - 2 * margin) * i / double(n - 1) : 0.5;
    const cv::Point2d base = a + d * ts[i];
    for (int k = 0; k < width; ++k) {
      const cv::Point2d pt = base + nrm * double(k - reach);
      mx.at<float>(i, k) = static_cast<float>(pt.x);
      my.at<float>(i, k) = static_cast<float>(pt.y);
      inside[i] =
          inside[i] && pt.x >= 0 && pt.y >= 0 && pt.x <= img.cols - 1 && pt.y <= img.rows - 1;
    }
  }
  cv::Mat prof;
  cv::remap(img, prof, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  prof.convertTo(prof, CV_32F);
  // Colour step from the inner to the outer ends of the profiles.
  const int band = std::max(1, reach / 2);
  cv::Vec3d in(0, 0, 0), out(0, 0, 0);
  int rows = 0;
  for (int i = 0; i < n; ++i) {
    if (!inside[i]) continue;
    ++rows;
    for (int k = 0; k < band; ++k) {
      in += cv::Vec3d(prof.at<cv::Vec3f>(i, k));
      out += cv::Vec3d(prof.at<cv::Vec3f>(i, width - 1 - k));
    }
  }
  std::vector<EdgePoint> pts;
  if (rows < 2) return pts;
  cv::Vec3d step = (out - in) / double(rows * band);
  const double step_len = cv::norm(step);
  if (!(step_len >= p.corner_min_step)) return pts;
  step /= step_len;
  // Derivative of the projected profile, weighted down mildly with the
  // distance from the current side.
  std::vector<double> der(static_cast<std::size_t>(n) * width, 0.0);
  std::vector<double> best(n, 0.0);
  std::vector<int> kbest(n, 0);
  for (int i = 0; i < n; ++i) {
    if (!inside[i]) continue;
    auto proj = [&](int k) { return cv::Vec3d(prof.at<cv::Vec3f>(i, k)).dot(step); };
    double* row = &der[static_cast<std::size_t>(i) * width];
    for (int k = 1; k + 1 < width; ++k) {
      row[k] = 0.5 * (proj(k + 1) - proj(k - 1)) *
               (1 - p.corner_dist_w * std::abs(k - reach) / double(reach));
      if (row[k] > best[i]) best[i] = row[k], kbest[i] = k;
    }
  }
  std::vector<double> sorted;
  for (int i = 0; i < n; ++i) {
    if (inside[i]) sorted.push_back(best[i]);
  }
  std::sort(sorted.begin(), sorted.end());
  const double upper = sorted[static_cast<std::size_t>(0.75 * double(sorted.size() - 1))];
  const double thr = std::max(p.corner_min_grad, p.corner_rel_grad * upper);
  for (int i = 0; i < n; ++i) {
    const int k = kbest[i];
    if (!inside[i] || k < 2 || k > width - 3 || !(best[i] > thr)) continue;
    const double* row = &der[static_cast<std::size_t>(i) * width];
    const double v0 = row[k - 1], v1 = row[k], v2 = row[k + 1];
    const double den = v0 - 2 * v1 + v2;
    const double sub = std::abs(den) > 1e-9 ? 0.5 * (v0 - v2) / den : 0.0;
    pts.push_back({ts[i], (k - reach) + std::clamp(sub, -1.0, 1.0)});
  }
  return pts;
}

SideFit FitSideLines(const cv::Mat& img, const cv::Point2d& a, const cv::Point2d& b,
                     const cv::Point2d& centre, int reach, const FinderParams& p) {
  SideFit fit;
  const cv::Point2d nrm = OutwardNormal(a, b, centre);
  const std::vector<EdgePoint> pts = EdgePoints(img, a, b, nrm, reach, p);
  const cv::Point2d d = b - a;
  const double len = std::hypot(d.x, d.y);
  auto line = [&](const cv::Vec2d& c) { return ParamLine{a + nrm * c[0], d + nrm * c[1]}; };
  const std::size_t n = static_cast<std::size_t>(p.corner_samples);
  const std::optional<cv::Vec2d> whole = RobustOffsetFit(pts, p.corner_tol, n / 3);
  if (!whole) return fit;
  fit.whole = line(*whole);
  const std::size_t n_end =
      std::max<std::size_t>(5, static_cast<std::size_t>(0.4 * p.corner_end * double(n)));
  const double whole_ang = std::atan((*whole)[1] / len);
  for (int e = 0; e < 2; ++e) {
    std::vector<EdgePoint> sel;
    for (const EdgePoint& pt : pts) {
      if (e == 0 ? pt.t <= p.corner_end : pt.t >= 1 - p.corner_end) sel.push_back(pt);
    }
    const std::optional<cv::Vec2d> c = RobustOffsetFit(sel, p.corner_tol, n_end);
    if (!c || std::abs(std::atan((*c)[1] / len) - whole_ang) > p.corner_end_ang * CV_PI / 180) {
      continue;
    }
    (e == 0 ? fit.first_end : fit.second_end) = line(*c);
  }
  return fit;
}

}  // namespace

Quad PlaceCorners(const Quad& start, const cv::Mat& bgr_b, const FinderParams& p) {
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d d = start[(i + 1) % 4] - start[i];
    if (!(std::hypot(d.x, d.y) >= 8)) return start;
  }
  const int reach =
      std::max(p.corner_reach_min,
               static_cast<int>(std::lround(p.corner_reach * std::max(bgr_b.rows, bgr_b.cols))));
  // Only the part of B around the page is blurred and sampled.
  cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(start.begin(), start.end()));
  box.x -= 2 * reach + 4, box.y -= 2 * reach + 4;
  box.width += 4 * reach + 8, box.height += 4 * reach + 8;
  box &= cv::Rect(0, 0, bgr_b.cols, bgr_b.rows);
  if (box.width < 8 || box.height < 8) return start;
  cv::Mat roi;
  cv::GaussianBlur(bgr_b(box), roi, cv::Size(0, 0), p.corner_blur);
  const cv::Point2d shift(box.x, box.y);
  Quad local = start;
  cv::Point2d centre(0, 0);
  for (cv::Point2d& pt : local) pt -= shift, centre += pt * 0.25;

  SideFit fits[4];
  for (int i = 0; i < 4; ++i) {
    fits[i] = FitSideLines(roi, local[i], local[(i + 1) % 4], centre, reach, p);
  }
  Quad out = start;
  for (int i = 0; i < 4; ++i) {
    // Corner i joins side i-1 (its second end) and side i (its first end).
    const SideFit& before = fits[(i + 3) % 4];
    const SideFit& after = fits[i];
    const ParamLine old_before{local[(i + 3) % 4], local[i] - local[(i + 3) % 4]};
    const ParamLine old_after{local[i], local[(i + 1) % 4] - local[i]};
    const ParamLine l1 = before.second_end ? *before.second_end : before.whole.value_or(old_before);
    const ParamLine l2 = after.first_end ? *after.first_end : after.whole.value_or(old_after);
    cv::Point2d pt;
    if (Cross(l1, l2, pt) && cv::norm(pt - local[i]) < p.corner_max_move * reach) {
      out[i] = pt + shift;
    }
  }
  if (!IsConvex(out)) return start;
  return out;
}

}  // namespace rectilux::find::detail
