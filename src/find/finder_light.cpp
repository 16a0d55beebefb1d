// A paper mask under uneven light.
//
// Light from a window or a lamp brightens one end of a photo more than the
// other: across the frame the surface may change by more than a white page
// differs from it, and a single grey-level threshold then cuts page and
// surface alike across the photo. Here the grey level is modelled as a
// plane (the light) plus a step on one of two classes (paper or surface).
// The plane and the step are fitted by least squares, the samples are
// classed again by the nearer level, and the fit repeats; print and other
// outliers are left out of each fit.
#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "find/finder_internal.h"

namespace rectilux::find::detail {
namespace {

// A sample: x and y scaled to [-1, 1], and the grey level.
using Sample = cv::Vec3f;

double Plane(const cv::Vec4d& c, double x, double y) { return c[0] + c[1] * x + c[2] * y; }

// Least squares of v = a + b x + c y (+ k where `upper`) over the samples
// kept; coef gets (a, b, c, k), k = 0 without the step.
bool FitLevels(const std::vector<Sample>& s, const std::vector<uchar>& upper,
               const std::vector<uchar>& keep, bool with_step, cv::Vec4d& coef) {
  const int n = with_step ? 4 : 3;
  cv::Matx44d ata = cv::Matx44d::eye();  // the unused fourth row solves to 0
  cv::Vec4d atb(0, 0, 0, 0);
  ata(0, 0) = ata(1, 1) = ata(2, 2) = 0;
  if (with_step) ata(3, 3) = 0;
  int n_upper = 0, n_lower = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!keep[i]) continue;
    const cv::Vec4d row(1.0, s[i][0], s[i][1], upper[i] ? 1.0 : 0.0);
    (upper[i] ? n_upper : n_lower) += 1;
    for (int r = 0; r < n; ++r) {
      atb[r] += row[r] * s[i][2];
      for (int c = 0; c < n; ++c) ata(r, c) += row[r] * row[c];
    }
  }
  if (n_lower + n_upper < 32 || (with_step && (n_upper < 16 || n_lower < 16))) return false;
  cv::Matx41d x;
  if (!cv::solve(ata, cv::Matx41d(atb[0], atb[1], atb[2], atb[3]), x, cv::DECOMP_CHOLESKY)) {
    return false;
  }
  coef = cv::Vec4d(x(0), x(1), x(2), x(3));
  return std::isfinite(coef[0]) && std::isfinite(coef[1]) && std::isfinite(coef[2]) &&
         std::isfinite(coef[3]);
}

}  // namespace

std::vector<cv::Mat> LevelledPaperMasks(const cv::Mat& gray_blur, const FinderParams& p) {
  const int h = gray_blur.rows, w = gray_blur.cols;
  if (h < 8 || w < 8) return {};
  // Samples on a grid of about 120 rows or columns across the short side.
  const int step = std::max(1, std::min(h, w) / 120);
  std::vector<Sample> s;
  int gw = 0, gh = 0;
  for (int y = step / 2; y < h; y += step, ++gh) {
    const uchar* row = gray_blur.ptr<uchar>(y);
    gw = 0;
    for (int x = step / 2; x < w; x += step, ++gw) {
      s.emplace_back(float(2.0 * x / w - 1), float(2.0 * y / h - 1), float(row[x]));
    }
  }
  // Start: a plane through the photo. Print and dark objects pull a plain
  // fit down, so samples more than twice the median absolute residual
  // below it are left out and the plane is fitted again.
  std::vector<uchar> upper(s.size(), 0), keep(s.size(), 1);
  std::vector<float> res(s.size()), absr;
  cv::Vec4d coef;
  float mad = 1;
  for (int round = 0; round < 4; ++round) {
    if (!FitLevels(s, upper, keep, false, coef)) return {};
    absr.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
      res[i] = float(s[i][2] - Plane(coef, s[i][0], s[i][1]));
      if (keep[i]) absr.push_back(std::abs(res[i]));
    }
    std::nth_element(absr.begin(), absr.begin() + absr.size() / 2, absr.end());
    mad = std::max(1.0f, absr[absr.size() / 2]);
    for (std::size_t i = 0; i < s.size(); ++i) keep[i] = res[i] > -2 * mad;
  }
  // Plane and step refitted from two classes, the classes taken again by
  // the nearer level. The step k may come out either way (a page a little
  // brighter or a little darker than the surface); samples far from both
  // levels are left out of the next fit. The mask is the class that holds
  // less of the photo's border.
  const auto refine = [&](std::vector<uchar>& up, std::vector<uchar>& kept) -> cv::Mat {
    cv::Vec4d c;
    for (int it = 0; it <= p.level_iterations; ++it) {
      if (!FitLevels(s, up, kept, true, c)) return {};
      if (it == p.level_iterations) break;
      const double k = c[3];
      const double lo = std::min(0.0, k) - std::abs(k), hi = std::max(0.0, k) + std::abs(k);
      for (std::size_t i = 0; i < s.size(); ++i) {
        const double r = s[i][2] - Plane(c, s[i][0], s[i][1]);
        up[i] = (r - 0.5 * k) * k > 0;
        kept[i] = r > lo && r < hi;
      }
    }
    if (std::abs(c[3]) < p.level_min_step) return {};
    int border = 0, border_upper = 0;
    for (int i = 0; i < static_cast<int>(s.size()); ++i) {
      const int gx = i % gw, gy = i / gw;
      if (gx == 0 || gy == 0 || gx == gw - 1 || gy == gh - 1) {
        ++border;
        border_upper += up[i];
      }
    }
    const bool page_upper = 2 * border_upper < border;
    cv::Mat mask(h, w, CV_8U);
    for (int y = 0; y < h; ++y) {
      const uchar* src = gray_blur.ptr<uchar>(y);
      uchar* dst = mask.ptr<uchar>(y);
      const double yy = 2.0 * y / h - 1;
      for (int x = 0; x < w; ++x) {
        const double r = src[x] - Plane(c, 2.0 * x / w - 1, yy);
        const bool on_step = (r - 0.5 * c[3]) * c[3] > 0;
        dst[x] = on_step == page_upper ? 255 : 0;
      }
    }
    return mask;
  };
  // First classes: the samples above the plane, print left out.
  for (std::size_t i = 0; i < s.size(); ++i) upper[i] = res[i] > 0;
  std::vector<uchar> kept = keep;
  cv::Mat m = refine(upper, kept);
  if (!m.empty()) return {m};
  // Where that finds no step: the residuals within a few times the median
  // absolute residual split by Otsu's threshold. A page darker than the
  // surface lies below the plane, among the samples the plane fit left out.
  constexpr int kBins = 64;
  const float range = 6 * mad;
  double hist[kBins] = {0};
  for (std::size_t i = 0; i < s.size(); ++i) {
    keep[i] = std::abs(res[i]) < range;
    if (keep[i]) {
      hist[std::min(kBins - 1, static_cast<int>((res[i] + range) / (2 * range) * kBins))] += 1;
    }
  }
  const int split = OtsuThreshold(hist, 0, kBins) + 1;
  if (split <= 0) return {};
  const float t = -range + 2 * range * split / kBins;
  for (std::size_t i = 0; i < s.size(); ++i) upper[i] = res[i] >= t;
  m = refine(upper, keep);
  if (m.empty()) return {};
  return {m};
}

}  // namespace rectilux::find::detail
