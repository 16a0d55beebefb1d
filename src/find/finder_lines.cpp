// Line hypotheses: line segments merged into long lines, and quadrilaterals
// from two pairs of roughly opposite lines.
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <system_error>
#include <thread>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "find/finder_internal.h"

namespace rectilux::find::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;
double Rad(double degrees) { return degrees * (kPi / 180.0); }
constexpr int kCbrtScale = 1 << 16;  // table steps per unit of X, Y or Z
constexpr int kCbrtSize = kCbrtScale;

}  // namespace

// 8-bit BGR to 8-bit Lab (sRGB, D65; L scaled by 255/100, a and b offset
// by 128), computed directly. OpenCV's own conversion first builds large
// interpolation tables, which takes over 100 ms once per process; the
// values here differ from it by at most a grey level or so.
void BgrToLab8(const cv::Mat& bgr, cv::Mat& lab) {
  struct Tables {
    float lin[256];             // sRGB to linear light
    float cbrt[kCbrtSize + 2];  // f(t) of the Lab formulas at t = i / kCbrtScale
    Tables() {
      for (int i = 0; i < 256; ++i) {
        const double v = i / 255.0;
        lin[i] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
      }
      for (int i = 0; i < kCbrtSize + 2; ++i) {
        const double t = double(i) / kCbrtScale;
        cbrt[i] = float(t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0);
      }
    }
  };
  static const Tables tab;
  lab.create(bgr.size(), CV_8UC3);
  cv::parallel_for_(cv::Range(0, bgr.rows), [&](const cv::Range& range) {
    auto f = [&](float t) {
      const float x = std::clamp(t, 0.0f, 1.0f) * float(kCbrtScale);
      const int i = static_cast<int>(x);
      const float w = x - float(i);
      return tab.cbrt[i] + (tab.cbrt[i + 1] - tab.cbrt[i]) * w;
    };
    for (int y = range.start; y < range.end; ++y) {
      const cv::Vec3b* src = bgr.ptr<cv::Vec3b>(y);
      cv::Vec3b* dst = lab.ptr<cv::Vec3b>(y);
      for (int x = 0; x < bgr.cols; ++x) {
        const float B = tab.lin[src[x][0]], G = tab.lin[src[x][1]], R = tab.lin[src[x][2]];
        const float X = (0.412453f * R + 0.357580f * G + 0.180423f * B) / 0.950456f;
        const float Y = 0.212671f * R + 0.715160f * G + 0.072169f * B;
        const float Z = (0.019334f * R + 0.119193f * G + 0.950227f * B) / 1.088754f;
        const float fx = f(X), fy = f(Y), fz = f(Z);
        const float L = Y > 0.008856f ? 116.0f * fy - 16.0f : 903.3f * Y;
        dst[x] = cv::Vec3b(cv::saturate_cast<uchar>(L * (255.0f / 100.0f)),
                           cv::saturate_cast<uchar>(500.0f * (fx - fy) + 128.0f),
                           cv::saturate_cast<uchar>(200.0f * (fy - fz) + 128.0f));
      }
    }
  });
}

Features ComputeFeatures(const cv::Mat& bgr_a) {
  cv::Mat gray;
  cv::cvtColor(bgr_a, gray, cv::COLOR_BGR2GRAY);
  return ComputeFeatures(bgr_a, gray);
}

Features ComputeFeatures(const cv::Mat& bgr_a, const cv::Mat& gray) {
  return ComputeFeatures(bgr_a, gray, cv::Mat());
}

namespace {

// Gradients (grey levels per pixel) of an 8-bit image blurred sigma 1,
// and the blurred image.
void Gradients(const cv::Mat& img, cv::Mat& gx, cv::Mat& gy, cv::Mat& blurred) {
  cv::GaussianBlur(img, blurred, cv::Size(0, 0), 1.0);
  cv::Sobel(blurred, gx, CV_32F, 1, 0, 3);
  cv::Sobel(blurred, gy, CV_32F, 0, 1, 3);
  gx /= 8.0;
  gy /= 8.0;
}

}  // namespace

Features ComputeFeatures(const cv::Mat& bgr_a, const cv::Mat& gray, const cv::Mat& neutral) {
  Features f;
  BgrToLab8(bgr_a, f.lab);
  f.gray = gray;
  cv::Mat blurred;
  Gradients(f.gray, f.gx, f.gy, blurred);
  cv::Mat lab_blurred;
  cv::GaussianBlur(f.lab, lab_blurred, cv::Size(0, 0), 1.5);
  lab_blurred.convertTo(f.labf, CV_32FC3);
  if (!neutral.empty()) {
    Gradients(neutral, f.nx, f.ny, blurred);
    blurred.convertTo(f.neutral, CV_32F);
  }
  return f;
}

cv::Mat NeutralGrey(const cv::Mat& bgr_a, const cv::Mat& gray, const FinderParams& p) {
  const bool light = p.neutral_k > 0;
  const bool dark = p.colour_k > 0;
  if (!light && !dark) return cv::Mat();
  const double grey = Median8(gray);
  if (!(light && grey >= p.neutral_min_grey) && !(dark && grey < p.colour_max_grey)) {
    return cv::Mat();
  }
  cv::Mat chroma(gray.size(), CV_8U);
  for (int y = 0; y < gray.rows; ++y) {
    const cv::Vec3b* src = bgr_a.ptr<cv::Vec3b>(y);
    uchar* dst = chroma.ptr<uchar>(y);
    for (int x = 0; x < gray.cols; ++x) {
      const cv::Vec3b& v = src[x];
      dst[x] = static_cast<uchar>(std::max({v[0], v[1], v[2]}) - std::min({v[0], v[1], v[2]}));
    }
  }
  const Levels8 colour_levels(chroma);
  const double colourful = colour_levels.Median();
  // Light coloured ground: colour darkens. Dark grey ground: colour
  // brightens, so that a coloured card or cover of the ground's lightness
  // stands out from it.
  double k = 0;
  if (light && grey >= p.neutral_min_grey && colourful >= p.neutral_min_chroma) {
    k = -p.neutral_k;
  } else if (dark && grey < p.colour_max_grey &&
             colour_levels.Quantile(0.75) <= p.colour_max_chroma &&
             colour_levels.Quantile(0.95) >= p.colour_min_peak) {
    k = p.colour_k;
  } else {
    return cv::Mat();
  }
  cv::Mat out(gray.size(), CV_8U);
  for (int y = 0; y < gray.rows; ++y) {
    const uchar* g = gray.ptr<uchar>(y);
    const uchar* c = chroma.ptr<uchar>(y);
    uchar* dst = out.ptr<uchar>(y);
    for (int x = 0; x < gray.cols; ++x) {
      dst[x] = cv::saturate_cast<uchar>(g[x] + k * c[x]);
    }
  }
  return out;
}

namespace {

struct Segment {
  cv::Point2d a, b, d;
  double len;
};

// Line segments of the grey image (and of `extra` when not empty) at least
// seg_min of its short side long, longest first.
std::vector<Segment> LongSegments(const cv::Mat& gray, const FinderParams& p,
                                  const cv::Mat& extra) {
  const double short_side = std::min(gray.rows, gray.cols);
  std::vector<cv::Vec4f> raw, more;
  {
    // The second image's segments on a thread of their own: the detection
    // is the longest single step of the search.
    std::exception_ptr failed;
    const auto detect_extra = [&extra, &more, &failed] {
      try {
        cv::createLineSegmentDetector(cv::LSD_REFINE_NONE)->detect(extra, more);
      } catch (...) {
        failed = std::current_exception();
      }
    };
    std::thread second;
    bool threaded = false;
    if (!extra.empty()) {
      try {
        second = std::thread(detect_extra);
        threaded = true;
      } catch (const std::system_error&) {
        // No thread to be had: the detection runs after the first one.
      }
    }
    struct Join {
      std::thread& t;
      ~Join() {
        if (t.joinable()) t.join();
      }
    } join{second};
    cv::createLineSegmentDetector(cv::LSD_REFINE_NONE)->detect(gray, raw);
    if (second.joinable()) second.join();
    if (!extra.empty() && !threaded) detect_extra();
    if (failed) std::rethrow_exception(failed);
  }
  raw.insert(raw.end(), more.begin(), more.end());
  std::vector<Segment> kept;
  for (const cv::Vec4f& s : raw) {
    Segment g;
    g.a = cv::Point2d(s[0], s[1]);
    g.b = cv::Point2d(s[2], s[3]);
    g.d = g.b - g.a;
    g.len = std::hypot(g.d.x, g.d.y);
    if (g.len >= p.seg_min * short_side) kept.push_back(g);
  }
  std::vector<double> lengths(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) lengths[i] = kept[i].len;
  const std::vector<int> by_length = ArgsortDescending(lengths);
  std::vector<Segment> segs(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) segs[i] = kept[by_length[i]];
  return segs;
}

// Lines grown by the greedy merge: angle, normal and offset of each, and the
// line each segment joined.
struct Clusters {
  std::vector<double> th, r;
  std::vector<cv::Point2d> n;
  std::vector<int> label;
};

// Greedy merge, longest first. Each line keeps the length-weighted moments
// of its members' end points, so its total-least-squares fit is updated in
// constant time per merge.
Clusters MergeSegments(const std::vector<Segment>& segs, const FinderParams& p) {
  Clusters cl;
  std::vector<std::array<double, 6>> mom;  // W, Sx, Sy, Sxx, Sxy, Syy
  cl.label.resize(segs.size());
  const double tol_a = Rad(p.merge_ang);
  const double md = p.merge_dist;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Segment& s = segs[i];
    const double th = FloorMod(std::atan2(s.d.y, s.d.x), kPi);
    // Short segments get a wider angle, up to merge_ang_max.
    const double tol_i = std::min(Rad(p.merge_ang_max), std::max(tol_a, std::atan2(2 * md, s.len)));
    int hit = -1;
    double best = 0.0;
    for (std::size_t k = 0; k < cl.th.size(); ++k) {
      double dth = std::abs(cl.th[k] - th);
      dth = std::min(dth, kPi - dth);
      if (!(dth < tol_i)) continue;
      const double da = std::abs(cl.n[k].x * s.a.x + cl.n[k].y * s.a.y - cl.r[k]);
      const double db = std::abs(cl.n[k].x * s.b.x + cl.n[k].y * s.b.y - cl.r[k]);
      const double dd = std::max(da, db);
      if (hit < 0 || dd < best) {
        hit = static_cast<int>(k);
        best = dd;
      }
    }
    if (hit >= 0 && !(best < md)) hit = -1;
    const double wgt = s.len;
    const std::array<double, 6> mm = {wgt * 2.0,
                                      wgt * (s.a.x + s.b.x),
                                      wgt * (s.a.y + s.b.y),
                                      wgt * (s.a.x * s.a.x + s.b.x * s.b.x),
                                      wgt * (s.a.x * s.a.y + s.b.x * s.b.y),
                                      wgt * (s.a.y * s.a.y + s.b.y * s.b.y)};
    if (hit < 0) {
      hit = static_cast<int>(cl.th.size());
      mom.push_back(mm);
      const cv::Point2d n(-s.d.y / s.len, s.d.x / s.len);
      cl.n.push_back(n);
      cl.r.push_back(n.x * s.a.x + n.y * s.a.y);
      cl.th.push_back(th);
    } else {
      std::array<double, 6>& m = mom[hit];
      for (int q = 0; q < 6; ++q) m[q] += mm[q];
      const double W = m[0];
      const double mx = m[1] / W, my = m[2] / W;
      const double cxx = m[3] / W - mx * mx, cxy = m[4] / W - mx * my, cyy = m[5] / W - my * my;
      const double ang = 0.5 * std::atan2(2 * cxy, cxx - cyy);
      cl.n[hit] = cv::Point2d(-std::sin(ang), std::cos(ang));
      cl.r[hit] = cl.n[hit].x * mx + cl.n[hit].y * my;
      cl.th[hit] = FloorMod(ang, kPi);
    }
    cl.label[i] = hit;
  }
  return cl;
}

// Orientation diversity: textures (stripes, planks, tiles) give many long
// parallel lines; at most per_bin lines per orientation bin keep the page
// sides in the list. `order` lists candidate indices best first; returns
// the chosen ones, at most n_lines.
std::vector<int> DiverseLines(const std::vector<int>& order, const std::vector<double>& theta,
                              const FinderParams& p) {
  const double bin_rad = Rad(p.bin_deg);
  const int n_bins = static_cast<int>(RoundEven(180.0 / p.bin_deg));
  std::map<int, int> per_bin;
  std::vector<int> chosen;
  for (int j : order) {
    int b = static_cast<int>(RoundEven(theta[j] / bin_rad));
    b = ((b % n_bins) + n_bins) % n_bins;
    if (per_bin[b] < p.per_bin) {
      chosen.push_back(j);
      ++per_bin[b];
    }
    if (static_cast<int>(chosen.size()) >= p.n_lines) break;
  }
  return chosen;
}

}  // namespace

MergedLines DetectLines(const cv::Mat& gray, const FinderParams& p, const cv::Mat& neutral) {
  MergedLines out;
  const int h = gray.rows, w = gray.cols;
  const double short_side = std::min(h, w);
  const std::vector<Segment> segs = LongSegments(gray, p, neutral);
  if (segs.empty()) return out;
  const std::size_t ns = segs.size();
  const Clusters cl = MergeSegments(segs, p);

  // Lines whose summed member length can reach the least support.
  const std::size_t k_all = cl.th.size();
  std::vector<double> total(k_all, 0.0);
  for (std::size_t i = 0; i < ns; ++i) total[cl.label[i]] += segs[i].len;
  const double min_support = p.line_min * short_side;
  std::vector<int> cl_keep;
  std::vector<int> slot(k_all, -1);
  for (std::size_t k = 0; k < k_all; ++k) {
    if (total[k] >= min_support) {
      slot[k] = static_cast<int>(cl_keep.size());
      cl_keep.push_back(static_cast<int>(k));
    }
  }
  // Coverage along each line in 1-pixel bins, from its member segments.
  const int diag = static_cast<int>(std::hypot(double(h), double(w))) + 2;
  const int nbins = 2 * diag + 1;
  std::vector<std::vector<float>> occ(cl_keep.size(), std::vector<float>(nbins, 0.0f));
  std::vector<cv::Point2d> cl_u(cl_keep.size());
  for (std::size_t j = 0; j < cl_keep.size(); ++j) {
    const cv::Point2d& n = cl.n[cl_keep[j]];
    cl_u[j] = cv::Point2d(n.y, -n.x);
  }
  auto bin = [&](double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(v + diag, 0.0, 2.0 * diag));
  };
  for (std::size_t i = 0; i < ns; ++i) {
    const int j = slot[cl.label[i]];
    if (j < 0) continue;
    const cv::Point2d& u = cl_u[j];
    const double t1 = segs[i].a.x * u.x + segs[i].a.y * u.y;
    const double t2 = segs[i].b.x * u.x + segs[i].b.y * u.y;
    const int lo = bin(std::floor(std::min(t1, t2)));
    const int hi = bin(std::ceil(std::max(t1, t2)));
    std::fill(occ[j].begin() + lo, occ[j].begin() + hi + 1, 1.0f);
  }
  // Lines whose covered length reaches the least support, best first, then
  // the orientation cap.
  std::vector<double> support(cl_keep.size());
  std::vector<int> good;
  std::vector<double> good_support;
  for (std::size_t j = 0; j < cl_keep.size(); ++j) {
    float s = 0.0f;
    for (float v : occ[j]) s += v;
    support[j] = s;
    if (support[j] >= min_support) {
      good.push_back(static_cast<int>(j));
      good_support.push_back(support[j]);
    }
  }
  std::vector<int> order;
  for (int g : ArgsortDescending(good_support)) order.push_back(good[g]);
  std::vector<double> theta(cl_keep.size());
  for (std::size_t j = 0; j < cl_keep.size(); ++j) theta[j] = cl.th[cl_keep[j]];
  std::vector<int> chosen = DiverseLines(order, theta, p);
  out.n_quad = chosen.size();
  // The pool for the side completion: the other lines, best first.
  if (p.complete_top > 0) {
    std::vector<bool> taken(cl_keep.size(), false);
    for (int j : chosen) taken[j] = true;
    for (int j : order) {
      if (static_cast<int>(chosen.size()) >= std::max(p.pool_lines, static_cast<int>(out.n_quad)))
        break;
      if (!taken[j]) chosen.push_back(j);
    }
  }

  out.diag = diag;
  for (int j : chosen) {
    const int k = cl_keep[j];
    out.n.push_back(cl.n[k]);
    out.r.push_back(cl.r[k]);
    out.u.push_back(cl_u[j]);
    out.support.push_back(support[j]);
    std::vector<float> cum(nbins + 1, 0.0f);
    for (int i = 0; i < nbins; ++i) cum[i + 1] = cum[i] + occ[j][i];
    out.cum.push_back(std::move(cum));
  }
  return out;
}

std::vector<Quad> LineQuads(const MergedLines& lines, int w, int h, const FinderParams& p) {
  const int k = static_cast<int>(lines.n_quad);
  if (k < 4) return {};
  std::vector<double> th(k);
  for (int i = 0; i < k; ++i) th[i] = FloorMod(std::atan2(lines.u[i].y, lines.u[i].x), kPi);
  auto dth = [&](int i, int j) {
    const double d = std::abs(th[i] - th[j]);
    return std::min(d, kPi - d);
  };
  // Opposite-side pairs: roughly parallel and well apart at the image centre.
  const cv::Point2d c(w / 2.0, h / 2.0);
  const double min_sep = p.pair_sep * std::min(w, h);
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < k; ++i) {
    for (int j = i + 1; j < k; ++j) {
      const cv::Point2d &ni = lines.n[i], &nj = lines.n[j];
      const double dot = ni.x * nj.x + ni.y * nj.y;
      const double sgn = dot > 0 ? 1.0 : (dot < 0 ? -1.0 : 0.0);
      const double sep = std::abs((ni.x * c.x + ni.y * c.y - lines.r[i]) -
                                  sgn * (nj.x * c.x + nj.y * c.y - lines.r[j]));
      if (dth(i, j) < Rad(p.par_ang) && sep > min_sep) pairs.emplace_back(i, j);
    }
  }
  const int npair = static_cast<int>(pairs.size());
  if (npair < 2) return {};
  const double adj = Rad(p.adj_ang);
  const double mx = p.out_margin * w, my = p.out_margin * h;
  const double min_area = p.min_area * w * h;
  std::vector<Quad> quads;
  std::vector<double> cheap;
  for (int I = 0; I < npair; ++I) {
    for (int J = I + 1; J < npair; ++J) {
      const int a = pairs[I].first, c_ = pairs[I].second, b = pairs[J].first, d = pairs[J].second;
      if (!(dth(a, b) > adj && dth(b, c_) > adj && dth(c_, d) > adj && dth(d, a) > adj)) continue;
      if (a == b || a == d || c_ == b || c_ == d) continue;
      const int side[4] = {a, b, c_, d};  // cyclic order of the sides
      Quad corners;
      bool ok = true;
      for (int i = 0; i < 4 && ok; ++i) {
        const int l1 = side[i], l2 = side[(i + 1) % 4];
        ok = IntersectLines(lines.n[l1], lines.r[l1], lines.n[l2], lines.r[l2], corners[i]);
        if (ok) {
          ok = corners[i].x > -mx && corners[i].x < w + mx && corners[i].y > -my &&
               corners[i].y < h + my;
        }
      }
      if (!ok) continue;
      const double area = PolyArea(corners);
      if (!IsConvex(corners) || !(std::abs(area) > min_area)) continue;
      // Side i lies on line side[i] between corner i-1 and corner i.
      double cov[4], over[4];
      for (int i = 0; i < 4; ++i) {
        const int li = side[i];
        const cv::Point2d& u = lines.u[li];
        const cv::Point2d& p0 = corners[(i + 3) % 4];
        const cv::Point2d& p1 = corners[i];
        const double t0 = p0.x * u.x + p0.y * u.y;
        const double t1 = p1.x * u.x + p1.y * u.y;
        const double lo = std::min(t0, t1), hi = std::max(t0, t1);
        const double slen = std::max(hi - lo, 1.0);
        cov[i] = std::clamp(lines.Covered(li, lo, hi) / slen, 0.0, 1.0);
        const double ext = p.over_margin * slen;
        const double outside = double(lines.cum[li].back()) - lines.Covered(li, lo - ext, hi + ext);
        over[i] = std::clamp(outside / slen, 0.0, 1.0);
      }
      const double cov_mean = (((cov[0] + cov[1]) + cov[2]) + cov[3]) / 4.0;
      const double cov_min = std::min(std::min(cov[0], cov[1]), std::min(cov[2], cov[3]));
      const double over_mean = (((over[0] + over[1]) + over[2]) + over[3]) / 4.0;
      cheap.push_back(cov_mean * std::sqrt(cov_min) * (1 - p.over_w * over_mean) *
                      std::pow(std::abs(area) / (double(w) * h), p.cheap_area_exp));
      if (area < 0) std::reverse(corners.begin(), corners.end());
      quads.push_back(corners);
    }
  }
  const std::vector<int> order = ArgsortDescending(cheap);
  std::vector<Quad> best;
  const std::size_t limit = static_cast<std::size_t>(std::max(0, p.n_line_quads));
  for (std::size_t i = 0; i < order.size() && i < limit; ++i) {
    best.push_back(quads[order[i]]);
  }
  return best;
}

std::vector<Quad> FrameLineQuads(const MergedLines& lines, int w, int h, const FinderParams& p) {
  const int k = static_cast<int>(lines.n_quad);
  // Frame edges as lines n . x = r, in clockwise order: top, right,
  // bottom, left; frame corner c lies between edges c - 1 and c.
  const cv::Point2d en[4] = {{0, 1}, {1, 0}, {0, 1}, {1, 0}};
  const double er[4] = {0.0, double(w - 1), double(h - 1), 0.0};
  const cv::Point2d corner[4] = {
      {0.0, 0.0}, {double(w - 1), 0.0}, {double(w - 1), double(h - 1)}, {0.0, double(h - 1)}};
  const double mx = p.out_margin * w, my = p.out_margin * h;
  const double min_area = p.min_area * w * h;
  const double cos_par = std::cos(Rad(p.par_ang)), sin_adj = std::sin(Rad(p.adj_ang));
  std::vector<Quad> quads;
  std::vector<double> rank;
  // Coverage of the part of line i between a and b by its segments.
  const auto covered = [&](int i, const cv::Point2d& a, const cv::Point2d& b) {
    const cv::Point2d& u = lines.u[i];
    const double t0 = a.x * u.x + a.y * u.y, t1 = b.x * u.x + b.y * u.y;
    const double len = std::max(std::abs(t1 - t0), 1.0);
    return std::clamp(lines.Covered(i, std::min(t0, t1), std::max(t0, t1)) / len, 0.0, 1.0);
  };
  const auto keep = [&](Quad q, double cov) {
    for (const cv::Point2d& pt : q) {
      if (!(pt.x > -mx && pt.x < w + mx && pt.y > -my && pt.y < h + my)) return;
    }
    double area = PolyArea(q);
    if (area < 0) {
      std::reverse(q.begin(), q.end());
      area = -area;
    }
    if (!IsConvex(q) || !(area > min_area)) return;
    quads.push_back(q);
    rank.push_back(cov * std::pow(area / (double(w) * h), p.cheap_area_exp));
  };
  for (int i = 0; i < k; ++i) {
    for (int j = i + 1; j < k; ++j) {
      const cv::Point2d &ni = lines.n[i], &nj = lines.n[j];
      const double dot = std::abs(ni.x * nj.x + ni.y * nj.y);
      if (dot >= cos_par) {
        // Two roughly parallel lines running across the photo between two
        // opposite frame edges (a page wider than the photo).
        for (int e = 0; e < 2; ++e) {
          const int e0 = e == 0 ? 3 : 0, e1 = e == 0 ? 1 : 2;  // left and right, or top and bottom
          Quad q;
          if (!IntersectLines(ni, lines.r[i], en[e0], er[e0], q[0]) ||
              !IntersectLines(ni, lines.r[i], en[e1], er[e1], q[1]) ||
              !IntersectLines(nj, lines.r[j], en[e1], er[e1], q[2]) ||
              !IntersectLines(nj, lines.r[j], en[e0], er[e0], q[3]))
            continue;
          keep(q, std::sqrt(covered(i, q[0], q[1]) * covered(j, q[2], q[3])));
        }
      } else if (std::sqrt(std::max(0.0, 1 - dot * dot)) >= sin_adj) {
        // Two crossing lines, a page's corner, and the frame corner they
        // open towards (a page running out of the photo there).
        cv::Point2d c;
        if (!IntersectLines(ni, lines.r[i], nj, lines.r[j], c)) continue;
        if (!(c.x > 0 && c.x < w - 1 && c.y > 0 && c.y < h - 1)) continue;
        for (int fc = 0; fc < 4; ++fc) {
          const int ea = (fc + 3) % 4, eb = fc;  // the edges meeting at frame corner fc
          for (int flip = 0; flip < 2; ++flip) {
            const int a = flip ? j : i, b = flip ? i : j;
            cv::Point2d pa, pb;
            if (!IntersectLines(lines.n[a], lines.r[a], en[ea], er[ea], pa) ||
                !IntersectLines(lines.n[b], lines.r[b], en[eb], er[eb], pb))
              continue;
            const Quad q = {c, pa, corner[fc], pb};
            keep(q, std::sqrt(covered(a, c, pa) * covered(b, c, pb)));
          }
        }
      }
    }
  }
  const std::vector<int> order = ArgsortDescending(rank);
  std::vector<Quad> best;
  const std::size_t limit = static_cast<std::size_t>(std::max(p.frame_line_quads, 0));
  for (std::size_t i = 0; i < order.size() && i < limit; ++i) best.push_back(quads[order[i]]);
  return best;
}

namespace {

// Point of the quad a0-a1-b1-b0 at (u along a0-a1, v from a towards b).
cv::Point2d Bilinear(const cv::Point2d& a0, const cv::Point2d& a1, const cv::Point2d& b0,
                     const cv::Point2d& b1, double u, double v) {
  return (a0 + (a1 - a0) * u) * (1 - v) + (b0 + (b1 - b0) * u) * v;
}

// Median Lab colour of an nu x nv grid of points spread over the quad
// a0-a1-b1-b0 (points outside the image left out), and the share of the
// points within `de` of the colour `ref`; false when no point is in.
bool GridColour(const Features& f, const cv::Point2d& a0, const cv::Point2d& a1,
                const cv::Point2d& b0, const cv::Point2d& b1, int nu, int nv, const cv::Vec3f& ref,
                double de, cv::Vec3f& out, double& share) {
  std::vector<cv::Vec3f> colours;
  int near = 0;
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      cv::Vec3f v;
      if (!LabAt(f.labf, Bilinear(a0, a1, b0, b1, (i + 0.5) / nu, (j + 0.5) / nv), v)) continue;
      colours.push_back(v);
      near += cv::norm(v - ref) <= de;
    }
  }
  if (colours.empty()) return false;
  share = double(near) / double(colours.size());
  out = MedianLab(colours);
  return true;
}

// Share of the samples along the segment a-b (normal n) with an aligned
// step of at least sweep_step times g_sat, of the polarity that dominates:
// how much of a side the edge runs along, for sweeping a side across the
// image. A row of text parallel to a side has steps at its glyphs only.
double StepAlong(const Features& f, const cv::Point2d& a, const cv::Point2d& b,
                 const cv::Point2d& n, const FinderParams& p) {
  constexpr int kSamples = 24;
  const int w = f.gx.cols, h = f.gx.rows;
  // Below sweep_min the share is of no use: 0 as soon as neither polarity
  // can reach it.
  const int may_miss = kSamples - static_cast<int>(std::ceil(p.sweep_min * kSamples));
  int pos = 0, neg = 0;
  for (int i = 0; i < kSamples; ++i) {
    if (i - pos > may_miss && i - neg > may_miss) return 0.0;
    const cv::Point2d pt = a + (b - a) * (p.side_start + (i + 0.5) / kSamples * p.side_span);
    double best = 0, sig = 0;
    for (int o = -1; o <= 1; ++o) {
      const cv::Point2d q = pt + n * double(o);
      const int x = static_cast<int>(std::lround(q.x)), y = static_cast<int>(std::lround(q.y));
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      const double gx = f.gx.at<float>(y, x), gy = f.gy.at<float>(y, x);
      const double sp = gx * n.x + gy * n.y;
      if (std::abs(sp) > best && sp * sp > p.coh * p.coh * (gx * gx + gy * gy)) {
        best = std::abs(sp);
        sig = sp;
      }
    }
    if (best >= p.sweep_step * p.g_sat) (sig > 0 ? pos : neg) += 1;
  }
  return double(std::max(pos, neg)) / kSamples;
}

// Side s of a quad (corner s to corner s + 1) and its two neighbours as
// lines n . x = r.
struct SideLines {
  cv::Point2d n_prev, n_next, n_side;
  double r_prev = 0, r_next = 0, r_side = 0;
};

bool SideLinesOf(const Quad& q, int s, SideLines& sl) {
  return LineThrough(q[(s + 3) % 4], q[s], sl.n_prev, sl.r_prev) &&
         LineThrough(q[(s + 1) % 4], q[(s + 2) % 4], sl.n_next, sl.r_next) &&
         LineThrough(q[s], q[(s + 1) % 4], sl.n_side, sl.r_side);
}

// Lines found by sweeping side s of q across the image instead of from
// line segments: a page side over another sheet or under a hand often
// yields no segment at all. The side is shifted along its normal by up
// to sweep_reach of the image's short side in 1.5-pixel steps (its ends
// by the same amount or sweep_tilt % of the short side apart), each
// position is rated by StepAlong between the neighbouring sides, and the
// sweep_keep best positions of at least sweep_min, apart from the side
// and from each other, are returned.
void SweptLines(const Features& f, const Quad& q, int s, const SideLines& sl, const FinderParams& p,
                std::vector<cv::Point2d>& normals, std::vector<double>& offsets) {
  const int w = f.gray.cols, h = f.gray.rows;
  const cv::Point2d &a = q[s], &b = q[(s + 1) % 4];
  const cv::Point2d &n_prev = sl.n_prev, &n_next = sl.n_next, &n_side = sl.n_side;
  const double r_prev = sl.r_prev, r_next = sl.r_next;
  const double reach = p.sweep_reach * std::min(w, h);
  const double step = 1.5;
  const int n_shift = static_cast<int>(reach / step);
  const double half_tilt = 0.5 * p.sweep_tilt / 100.0 * std::min(w, h);
  const double tilts[3] = {-half_tilt, 0.0, half_tilt};
  struct Cand {
    double score, shift;
    cv::Point2d n;
    double r;
  };
  std::vector<Cand> cands;
  for (double tilt : tilts) {
    for (int i = -n_shift; i <= n_shift; ++i) {
      const double da = i * step - tilt, db = i * step + tilt;
      cv::Point2d n;
      double r;
      if (!LineThrough(a + n_side * da, b + n_side * db, n, r)) continue;
      cv::Point2d va, vb;
      if (!IntersectLines(n_prev, r_prev, n, r, va) || !IntersectLines(n, r, n_next, r_next, vb))
        continue;
      if (cv::norm(vb - va) < 8) continue;
      cands.push_back({StepAlong(f, va, vb, n, p), i * step, n, r});
    }
  }
  // Best first; a position near an already chosen one (or near the side
  // itself) is skipped.
  std::stable_sort(cands.begin(), cands.end(),
                   [](const Cand& x, const Cand& y) { return x.score > y.score; });
  std::vector<double> taken{0.0};
  const double apart = std::max(p.cov_dist, p.complete_shift * std::min(w, h));
  for (const Cand& c : cands) {
    if (static_cast<int>(normals.size()) >= p.sweep_keep || c.score < p.sweep_min) break;
    bool near = false;
    for (double t : taken) near = near || std::abs(c.shift - t) < apart;
    if (near) continue;
    taken.push_back(c.shift);
    normals.push_back(c.n);
    offsets.push_back(c.r);
  }
}

// Variants of q with side s (corner s to corner s + 1) moved onto each line
// of the pool that runs nearly parallel to it, is not the side's own line
// and covers at least complete_cov of the new side, and onto the lines of
// a sweep of the side (SweptLines); outwards only where `outwards` allows
// it. A side moved outwards must take in a strip whose median colour is
// the page's `paper` colour: a page side does not lie beyond a band of
// floor or table.
void SideVariants(const Features& f, const Quad& q, int s, const cv::Vec3f& paper, bool outwards,
                  bool by_opposite, const MergedLines& lines, const FinderParams& p,
                  std::vector<Quad>& out) {
  const int w = f.gray.cols, h = f.gray.rows;
  const cv::Point2d &a = q[s], &b = q[(s + 1) % 4];
  SideLines sl;
  if (!SideLinesOf(q, s, sl)) return;
  const cv::Point2d &n_prev = sl.n_prev, &n_next = sl.n_next, &n_side = sl.n_side;
  const double r_prev = sl.r_prev, r_next = sl.r_next, r_side = sl.r_side;
  const double cos_min = std::cos(Rad(p.complete_ang));
  const double mx = p.out_margin * w, my = p.out_margin * h;
  const double min_area = p.min_area * w * h;
  const double min_shift = std::max(p.cov_dist, p.complete_shift * std::min(w, h));
  // A side far from parallel to the opposite one may lie along something
  // over the page's edge (paws, a hand, a shadow) instead of the edge,
  // which runs nearly parallel to the opposite side: it also tries the
  // lines of the pool in that direction.
  cv::Point2d n_opp;
  double r_opp = 0;
  const bool opposite =
      by_opposite && p.complete_opposite > 0 &&
      LineThrough(q[(s + 2) % 4], q[(s + 3) % 4], n_opp, r_opp) &&
      std::abs(n_opp.x * n_side.x + n_opp.y * n_side.y) < std::cos(Rad(p.complete_opposite));
  // Line k of the pool, or (k < 0) the line n . x = r from the sweep.
  const auto try_line = [&](const cv::Point2d& ln, double lr, long k) {
    const bool along_side = std::abs(ln.x * n_side.x + ln.y * n_side.y) >= cos_min;
    const bool along_opposite =
        opposite && k >= 0 && std::abs(ln.x * n_opp.x + ln.y * n_opp.y) >= cos_min;
    if (!along_side && !along_opposite) return;
    const double da = std::abs(ln.x * a.x + ln.y * a.y - lr);
    const double db = std::abs(ln.x * b.x + ln.y * b.y - lr);
    // Small shifts are the refinement's work (and lines a few pixels
    // apart are often two edges of one border).
    if (std::max(da, db) < min_shift) return;
    Quad v = q;
    if (!IntersectLines(n_prev, r_prev, ln, lr, v[s]) ||
        !IntersectLines(ln, lr, n_next, r_next, v[(s + 1) % 4]))
      return;
    bool inside = true;
    for (const cv::Point2d& pt : {v[s], v[(s + 1) % 4]}) {
      inside = inside && pt.x > -mx && pt.x < w + mx && pt.y > -my && pt.y < h + my;
    }
    if (!inside || !IsConvex(v) || !(PolyArea(v) > min_area)) return;
    if (k >= 0) {
      const std::size_t kk = static_cast<std::size_t>(k);
      const cv::Point2d& u = lines.u[kk];
      const double t0 = v[s].x * u.x + v[s].y * u.y;
      const double t1 = v[(s + 1) % 4].x * u.x + v[(s + 1) % 4].y * u.y;
      const double len = std::max(std::abs(t1 - t0), 1.0);
      if (lines.Covered(kk, std::min(t0, t1), std::max(t0, t1)) / len < p.complete_cov) return;
    }
    const cv::Point2d mid = (v[s] + v[(s + 1) % 4]) * 0.5;
    if (n_side.x * mid.x + n_side.y * mid.y < r_side) {  // outwards (the normal points in)
      if (!outwards) return;
      cv::Vec3f strip;
      double share = 0;
      if (!GridColour(f, a, b, v[s], v[(s + 1) % 4], 8, 3, paper, p.complete_paper_de, strip,
                      share))
        return;
      if (cv::norm(strip - paper) > p.complete_paper_de || share < p.complete_paper_share) return;
    }
    out.push_back(v);
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    try_line(lines.n[k], lines.r[k], static_cast<long>(k));
  }
  if (p.sweep_keep > 0) {
    std::vector<cv::Point2d> sn;
    std::vector<double> sr;
    SweptLines(f, q, s, sl, p, sn, sr);
    for (std::size_t k = 0; k < sn.size(); ++k) try_line(sn[k], sr[k], -1);
  }
}

}  // namespace

void CompleteSides(const Features& f, const MergedLines& lines, const FinderParams& p,
                   std::vector<Quad>& quads, std::vector<double>& scores, int also,
                   const std::function<bool(const Quad&)>& keep_also) {
  std::vector<int> order = ArgsortDescending(scores);
  std::size_t n_top = std::min<std::size_t>(std::max(p.complete_top, 0), order.size());
  // `also` joins the best ones where it is not among them, as the last.
  bool extra = false;
  if (also >= 0 && std::find(order.begin(), order.begin() + n_top, also) == order.begin() + n_top) {
    order.erase(std::find(order.begin(), order.end(), also));
    order.insert(order.begin() + n_top, also);
    ++n_top;
    extra = true;
  }
  std::vector<Quad> cur(n_top);
  std::vector<double> cur_score(n_top);
  for (std::size_t i = 0; i < n_top; ++i) {
    cur[i] = quads[order[i]];
    cur_score[i] = scores[order[i]];
  }
  std::vector<bool> changed(n_top, false);
  for (int round = 0; round < p.complete_rounds; ++round) {
    std::vector<Quad> variants;
    std::vector<std::size_t> owner;
    std::vector<ScoreTerms> terms;
    ScoreQuads(cur, f, lines, p, &terms);
    for (std::size_t i = 0; i < n_top; ++i) {
      const Quad& q = cur[i];
      cv::Vec3f paper;
      double unused = 0;
      if (!GridColour(f, q[0], q[1], q[3], q[2], 6, 6, cv::Vec3f(), 0.0, paper, unused)) continue;
      for (int s = 0; s < 4; ++s) {
        // Only weak sides move: little aligned gradient, or a corner
        // whose sides run on past it.
        const ScoreTerms& t = terms[i];
        // A side where the page runs out of the photo stays on the frame.
        if (t.frame[s]) continue;
        if (t.edge[s] >= p.complete_weak && t.cont[s] < p.complete_runon &&
            t.cont[(s + 1) % 4] < p.complete_runon)
          continue;
        // A strong side with the paper brighter inside is a page side:
        // only a run-on past a corner moves it, and only inwards.
        const bool outwards = t.edge[s] < p.complete_strong || t.brighter[s] < p.complete_strong;
        // The opposite side's direction is tried only from a strong
        // opposite side, stronger than this one.
        const int o = (s + 2) % 4;
        const bool by_opposite = t.edge[o] >= p.complete_weak && t.edge[o] > t.edge[s];
        SideVariants(f, cur[i], s, paper, outwards, by_opposite, lines, p, variants);
      }
      owner.resize(variants.size(), i);
    }
    if (variants.empty()) break;
    const std::vector<double> sv = ScoreQuads(variants, f, lines, p);
    bool any = false;
    const std::vector<double> needed = cur_score;
    for (std::size_t v = 0; v < variants.size(); ++v) {
      const std::size_t i = owner[v];
      if (sv[v] > needed[i] * p.complete_gain && sv[v] > cur_score[i]) {
        cur[i] = variants[v];
        cur_score[i] = sv[v];
        changed[i] = any = true;
      }
    }
    if (!any) break;
  }
  for (std::size_t i = 0; i < n_top; ++i) {
    if (!changed[i] || (extra && i + 1 == n_top && keep_also && !keep_also(cur[i]))) continue;
    quads.push_back(cur[i]);
    scores.push_back(cur_score[i]);
  }
}

}  // namespace rectilux::find::detail
