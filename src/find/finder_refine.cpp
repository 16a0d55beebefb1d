// Refinement of a hypothesis on image B: each side is refitted robustly to
// the gradient maxima found across it.
#include <algorithm>
#include <cmath>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "find/finder_internal.h"

namespace rectilux::find::detail {
namespace {

// Linear-interpolated percentile of unsorted values (q in 0..100).
double Percentile(std::vector<double> v, double q) {
  // Sorting works on a by-value copy, so the caller's vmax keeps matching kbest and ts index for
  // index. The input needs at least one value. For {1, 2, 3, 4} and q = 75, pos is 2.25, giving 3
  // + 1 * 0.25 = 3.25.
  std::sort(v.begin(), v.end());
  const double pos = q / 100.0 * double(v.size() - 1);
  const std::size_t i = static_cast<std::size_t>(std::floor(pos));
  const double frac = pos - double(i);
  if (i + 1 >= v.size()) return v.back();
  const double a = v[i], b = v[i + 1];
  const double diff = b - a;
  return frac >= 0.5 ? b - diff * (1 - frac) : a + diff * frac;
}

// Takes a copy for the same reason: res must stay aligned with pts. An even count averages the two
// middle values.
float MedianF(std::vector<float> v) {
  const std::size_t n = v.size();
  std::sort(v.begin(), v.end());
  if (n % 2 == 1) return v[n / 2];
  return (v[n / 2 - 1] + v[n / 2]) / 2.0f;
}

// Line as (vx, vy, x0, y0).
using FitLine = cv::Vec4f;

// Scans across the side at n positions, takes the strongest gradient step at each and fits a line
// through those found. Points a and b must differ, since the direction is divided by their
// distance, and reach must be at least 1 so that each scan has three offsets. Returns nullopt when
// too few positions show a step.
std::optional<FitLine> FitSide(const cv::Point2d& a, const cv::Point2d& b, const cv::Mat& gx,
                               const cv::Mat& gy, int reach, const FinderParams& p) {
  const int n = p.refine_samples;
  const int h = gx.rows, w = gx.cols;
  const cv::Point2d d = b - a;
  const double L = std::hypot(d.x, d.y);
  const cv::Point2d u(d.x / L, d.y / L);
  const cv::Point2d nv(-u.y, u.x);
  const int noff = 2 * reach + 1;
  std::vector<double> val(static_cast<std::size_t>(n) * noff);
  std::vector<int> kbest(n);
  std::vector<double> vmax(n);
  std::vector<double> ts(n);
  // Evenly spaced from 5 % to 95 % of the side, the last one exactly 95 %.
  const double step = n > 1 ? (0.95 - 0.05) / (n - 1) : 0.0;
  for (int i = 0; i < n; ++i) ts[i] = i * step + 0.05;
  if (n > 1) ts[n - 1] = 0.95;
  for (int i = 0; i < n; ++i) {
    const cv::Point2d base = a + d * ts[i];
    double* row = &val[static_cast<std::size_t>(i) * noff];
    for (int j = 0; j < noff; ++j) {
      const int off = j - reach;
      const cv::Point2d pt = base + nv * double(off);
      const double rx = RoundEven(pt.x), ry = RoundEven(pt.y);
      double v = 0;
      // Samples outside the image or on its outermost pixels keep v = 0 and so cannot win over a
      // real step.
      if (rx >= 1 && rx < w - 1 && ry >= 1 && ry < h - 1) {
        const int x = static_cast<int>(rx), y = static_cast<int>(ry);
        const float fx = gx.at<float>(y, x), fy = gy.at<float>(y, x);
        const double proj = std::abs(fx * nv.x + fy * nv.y);
        // Share of the gradient that points across the side, from 0 to 1; the small term avoids
        // dividing by zero in flat areas. Because proj is absolute, dark-to-bright and
        // bright-to-dark steps count alike.
        const double coh = proj / double(std::hypot(fx, fy) + 1e-6f);
        if (coh > p.refine_coh) v = proj;
      }
      // Prefer positions close to the current side (mild distance weight).
      row[j] = v * (1 - p.refine_dist_w * std::abs(off) / std::max(reach, 1));
    }
    int k = 0;
    for (int j = 1; j < noff; ++j) {
      if (row[j] > row[k]) k = j;
    }
    kbest[i] = k;
    vmax[i] = row[k];
  }
  // Positions with a clear step only: above refine_min_grad and a share of
  // the upper quartile of the side's steps.
  const double thr = std::max(p.refine_min_grad, p.refine_rel_grad * Percentile(vmax, 75));
  std::vector<cv::Point2f> pts;
  for (int i = 0; i < n; ++i) {
    if (!(vmax[i] > thr)) continue;
    const double* row = &val[static_cast<std::size_t>(i) * noff];
    // Moves a peak at either end of the scan inwards so that both neighbours exist.
    const int kk = std::clamp(kbest[i], 1, noff - 2);
    const double v0 = row[kk - 1], v1 = row[kk], v2 = row[kk + 1];
    const double den = v0 - 2 * v1 + v2;
    // Vertex of the parabola through three samples: 2, 6, 4 give den = -6 and a shift of 0.5 * (2
    // - 4) / -6 = 0.17 towards the larger neighbour. A flat triple gets no shift.
    const double sub = std::abs(den) > 1e-6 ? 0.5 * (v0 - v2) / den : 0.0;
    const double off = (kk - reach) + std::clamp(sub, -1.0, 1.0);
    const cv::Point2d pt = a + d * ts[i] + nv * off;
    pts.emplace_back(static_cast<float>(pt.x), static_cast<float>(pt.y));
  }
  if (static_cast<int>(pts.size()) < std::max(6, n / 4)) return std::nullopt;
  FitLine ln;
  cv::fitLine(pts, ln, cv::DIST_HUBER, 0, 0.01, 0.01);
  // Each round measures all points against the latest line, so a point dropped in the first round
  // can return in the second.
  for (int it = 0; it < 2; ++it) {
    std::vector<float> res(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
      // The fitted direction has unit length, so this cross product is the distance to the line in
      // pixels.
      res[i] = std::abs((pts[i].x - ln[2]) * ln[1] - (pts[i].y - ln[3]) * ln[0]);
    }
    // The floor of one pixel keeps a very tight fit from discarding good points.
    const double limit = std::max(1.0, p.refine_trim * double(MedianF(res)));
    std::vector<cv::Point2f> keep;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (double(res[i]) < limit) keep.push_back(pts[i]);
    }
    if (keep.size() < 6) break;
    cv::fitLine(keep, ln, cv::DIST_HUBER, 0, 0.01, 0.01);
  }
  return ln;
}

}  // namespace

// Fits all four sides before moving any corner, then repeats from the new corners with a narrower
// scan.
Quad RefineQuad(const Quad& start, const cv::Mat& gx, const cv::Mat& gy, int reach,
                const FinderParams& p) {
  Quad q = start;
  for (int iter = 0; iter < 2; ++iter) {
    std::optional<FitLine> fitted[4];
    for (int i = 0; i < 4; ++i) {
      const cv::Point2d a = q[i], b = q[(i + 1) % 4];
      // A side this short ends refinement with the corners reached so far; it also keeps the later
      // divisions by side length away from zero.
      if (std::hypot(b.x - a.x, b.y - a.y) < 5) return q;
      fitted[i] = FitSide(a, b, gx, gy, reach, p);
    }
    // Corners go into a copy because unfitted sides and the distance test still need the old ones.
    Quad nq = q;
    for (int i = 0; i < 4; ++i) {
      cv::Point2d n1, n2;
      double r1, r2;
      for (int e = 0; e < 2; ++e) {
        // Corner i joins sides i-1 and i; corner 0 uses sides 3 and 0.
        const int s = e == 0 ? (i + 3) % 4 : i;
        cv::Point2d dir, through;
        if (fitted[s]) {
          const FitLine& l = *fitted[s];
          dir = cv::Point2d(l[0], l[1]);
          through = cv::Point2d(l[2], l[3]);
        } else {
          const cv::Point2d a = q[s], b = q[(s + 1) % 4];
          const double len = std::hypot(b.x - a.x, b.y - a.y);
          dir = cv::Point2d((b.x - a.x) / len, (b.y - a.y) / len);
          through = a;
        }
        const cv::Point2d nrm(-dir.y, dir.x);
        const double r = nrm.x * through.x + nrm.y * through.y;
        (e == 0 ? n1 : n2) = nrm;
        (e == 0 ? r1 : r2) = r;
      }
      cv::Point2d pt;
      // The old corner stays when the lines do not intersect or the new point is too far off: with
      // reach 12 the limit is 58 pixels.
      if (IntersectLines(n1, r1, n2, r2, pt) &&
          std::hypot(pt.x - q[i].x, pt.y - q[i].y) < 4 * reach + 10) {
        nq[i] = pt;
      }
    }
    q = nq;
    reach = std::max(3, reach / 2);
  }
  return q;
}

}  // namespace rectilux::find::detail
