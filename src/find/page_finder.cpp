// The page finder: two working images, hypotheses, scoring, refinement and
// the decision.
#include "find/page_finder.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <sstream>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "find/finder_internal.h"

namespace rectilux::find {
namespace {

using internal::Quad;
using internal::RoundEven;

// Smallest hypothesis image side (pixels) on which a search makes sense.
constexpr int kMinSide = 16;

cv::Mat AsBgr(const cv::Mat& image) {
  if (image.empty()) throw Failure::Error("Error: image is empty");
  if (image.depth() != CV_8U) throw Failure::Error("Error: image is not 8-bit");
  cv::Mat bgr;
  switch (image.channels()) {
    case 1:
      cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
      return bgr;
    case 3:
      return image;
    case 4:
      cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
      return bgr;
    default:
      throw Failure::Error("Error: image has an unsupported number of channels");
  }
}

// Gradients of B (grey levels per pixel) for the refinement.
void BGradients(const cv::Mat& imgB, cv::Mat& gx, cv::Mat& gy) {
  cv::Mat grey;
  cv::cvtColor(imgB, grey, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(grey, grey, cv::Size(0, 0), 1.0);
  cv::Sobel(grey, gx, CV_32F, 1, 0, 3);
  cv::Sobel(grey, gy, CV_32F, 0, 1, 3);
  gx /= 8.0;
  gy /= 8.0;
}

// Area-average reduction to `size`. While the image is at least twice the
// target in both directions and its sides are even, it is first halved
// (2 x 2 means, the fast path of INTER_AREA); the rest of the reduction is
// one INTER_AREA step. A 2^k halving followed by an area reduction averages
// the same pixels as one area reduction up to rounding to whole grey
// levels, and on a 12-megapixel photo it is several times faster.
void ReduceArea(const cv::Mat& src, const cv::Size& size, cv::Mat& dst) {
  cv::Mat cur = src;
  while (cur.cols >= 2 * size.width && cur.rows >= 2 * size.height && cur.cols % 2 == 0 &&
         cur.rows % 2 == 0) {
    cv::Mat half;
    cv::resize(cur, half, cv::Size(cur.cols / 2, cur.rows / 2), 0, 0, cv::INTER_AREA);
    cur = half;
  }
  if (cur.size() == size) {
    dst = cur;
  } else {
    cv::resize(cur, dst, size, 0, 0, cv::INTER_AREA);
  }
}

std::optional<Corners> FindPageImpl(const cv::Mat& bgr, const FinderParams& p, FinderDebug* dbg) {
  const int H0 = bgr.rows, W0 = bgr.cols;
  // B: width b_width (never enlarged), for the final refinement.
  const double sb = std::min(1.0, p.b_width / double(W0));
  const int wB = static_cast<int>(RoundEven(W0 * sb)), hB = static_cast<int>(RoundEven(H0 * sb));
  // A: long side a_long, for hypotheses and scoring.
  const double sa = p.a_long / double(std::max(H0, W0));
  const int hA = static_cast<int>(RoundEven(H0 * sa)), wA = static_cast<int>(RoundEven(W0 * sa));
  if (std::min(hA, wA) < kMinSide || std::min(wB, hB) < kMinSide) return std::nullopt;
  cv::Mat imgB;
  if (sb < 1) {
    ReduceArea(bgr, cv::Size(wB, hB), imgB);
  } else {
    imgB = bgr;
  }
  cv::Mat imgA;
  cv::resize(imgB, imgA, cv::Size(wA, hA), 0, 0, cv::INTER_AREA);

  // The line-segment detection is the longest single step and needs only
  // the grey image: it starts at once, while the other features, the region
  // hypotheses and the gradients of B are computed beside it.
  cv::Mat grayA;
  cv::cvtColor(imgA, grayA, cv::COLOR_BGR2GRAY);
  internal::Features f;
  internal::MergedLines lines;
  std::vector<Quad> region;
  cv::Mat gxB, gyB;
  std::exception_ptr failed[2];
  cv::parallel_for_(
      cv::Range(0, 2),
      [&](const cv::Range& range) {
        for (int task = range.start; task < range.end; ++task) {
          try {
            if (task == 0) {
              lines = internal::DetectLines(grayA, p);
            } else {
              f = internal::ComputeFeatures(imgA, grayA);
              region = internal::RegionQuads(f, p);
              if (p.n_refine > 0) BGradients(imgB, gxB, gyB);
            }
          } catch (...) {
            failed[task] = std::current_exception();
          }
        }
      },
      2);
  for (const std::exception_ptr& e : failed) {
    if (e) std::rethrow_exception(e);
  }
  std::vector<Quad> cands = internal::LineQuads(lines, wA, hA, p);
  const std::size_t n_line = cands.size();
  cands.insert(cands.end(), region.begin(), region.end());

  if (dbg) {
    *dbg = FinderDebug{};
    const double far = 2.0 * lines.diag;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const cv::Point2d mid = lines.n[k] * lines.r[k];
      dbg->lines.emplace_back((mid - lines.u[k] * far) / sa, (mid + lines.u[k] * far) / sa);
    }
  }
  if (cands.empty()) return std::nullopt;

  std::vector<double> sc = internal::ScoreQuads(cands, f, lines, p);
  if (p.frame_credit && p.frame_top > 0) {
    const std::vector<int> first = internal::ArgsortDescending(sc);
    std::vector<Quad> variants;
    for (std::size_t i = 0; i < first.size() && i < static_cast<std::size_t>(p.frame_top); ++i) {
      for (const Quad& v : internal::FrameVariants(cands[first[i]], wA, hA, p)) {
        variants.push_back(v);
      }
    }
    const std::vector<double> sv = internal::ScoreQuads(variants, f, lines, p);
    cands.insert(cands.end(), variants.begin(), variants.end());
    sc.insert(sc.end(), sv.begin(), sv.end());
  }
  const std::vector<int> order = internal::ArgsortDescending(sc);
  std::vector<Quad> R = cands;
  std::vector<double> sc_f = sc;
  if (p.n_refine > 0) {
    const double kAB = imgB.cols / double(wA);
    const int reach =
        std::max(4, static_cast<int>(RoundEven(p.reach * std::max(imgB.rows, imgB.cols))));
    const std::size_t n_top = std::min<std::size_t>(p.n_refine, order.size());
    std::vector<Quad> refined(n_top);
    for (std::size_t i = 0; i < n_top; ++i) {
      Quad scaled = cands[order[i]];
      for (cv::Point2d& pt : scaled) pt *= kAB;
      refined[i] = internal::RefineQuad(scaled, gxB, gyB, reach, p);
      for (cv::Point2d& pt : refined[i]) pt /= kAB;
    }
    const std::vector<double> sc2 = internal::ScoreQuads(refined, f, lines, p);
    // Keep a refined quad unless it scores clearly worse.
    for (std::size_t i = 0; i < n_top; ++i) {
      const int j = order[i];
      if (internal::IsConvex(refined[i]) && sc2[i] >= p.refine_keep * sc[j]) {
        R[j] = refined[i];
        sc_f[j] = sc2[i];
      }
    }
  }
  const int j = static_cast<int>(std::max_element(sc_f.begin(), sc_f.end()) - sc_f.begin());
  Quad q = R[j];
  bool finite = true;
  for (cv::Point2d& pt : q) {
    pt /= sa;
    finite = finite && std::isfinite(pt.x) && std::isfinite(pt.y);
  }
  const bool credible = sc_f[j] >= p.min_score && finite;
  if (dbg) {
    for (std::size_t i = 0; i < R.size(); ++i) {
      Quad full = R[i];
      for (cv::Point2d& pt : full) pt /= sa;
      dbg->hypotheses.push_back(full);
      dbg->scores.push_back(sc_f[i]);
      dbg->from_lines.push_back(i < n_line);
    }
    dbg->winner = j;
    dbg->score = sc_f[j];
    dbg->credible = credible;
  }
  if (!credible) return std::nullopt;
  return OrderCorners(q);
}

}  // namespace

std::optional<Corners> FindPage(const cv::Mat& image, const FinderParams& params,
                                FinderDebug* debug) {
  const cv::Mat bgr = AsBgr(image);
  try {
    return FindPageImpl(bgr, params, debug);
  } catch (const cv::Exception&) {
    throw Failure::Error("Error: page search failed");
  } catch (const std::bad_alloc&) {
    throw Failure::Error("Error: page search failed");
  }
}

Corners OrderCorners(const std::array<cv::Point2d, 4>& points) {
  cv::Point2d c(0, 0);
  for (const cv::Point2d& pt : points) c += pt;
  c *= 0.25;
  std::vector<double> ang(4);
  for (int i = 0; i < 4; ++i) ang[i] = std::atan2(points[i].y - c.y, points[i].x - c.x);
  const std::vector<int> by_angle = internal::ArgsortAscending(ang);
  std::array<cv::Point2d, 4> cw;
  for (int i = 0; i < 4; ++i) cw[i] = points[by_angle[i]];
  int s = 0;
  for (int i = 1; i < 4; ++i) {
    if (cw[i].x + cw[i].y < cw[s].x + cw[s].y) s = i;
  }
  std::rotate(cw.begin(), cw.begin() + s, cw.end());
  return {cw[0], cw[1], cw[3], cw[2]};
}

std::string PosModeOneText(const Corners& corners) {
  std::ostringstream os;
  os << 1;
  for (const cv::Point2d& pt : corners) os << ',' << std::lround(pt.x) << ',' << std::lround(pt.y);
  return os.str();
}

cv::Mat DrawFinderDebug(const cv::Mat& image, const FinderDebug& debug,
                        const std::optional<Corners>& found) {
  cv::Mat out = AsBgr(image).clone();
  const int t = std::max(1, static_cast<int>(std::lround(std::max(out.rows, out.cols) / 600.0)));
  constexpr int kShift = 3;  // sub-pixel drawing with 3 fractional bits
  auto fix = [](const cv::Point2d& pt) {
    const double lim = 1e7;
    return cv::Point(static_cast<int>(std::lround(std::clamp(pt.x, -lim, lim) * (1 << kShift))),
                     static_cast<int>(std::lround(std::clamp(pt.y, -lim, lim) * (1 << kShift))));
  };
  auto polygon = [&](const std::array<cv::Point2d, 4>& q, const cv::Scalar& colour, int thickness) {
    std::vector<cv::Point> pts;
    for (const cv::Point2d& pt : q) pts.push_back(fix(pt));
    cv::polylines(out, pts, true, colour, thickness, cv::LINE_AA, kShift);
  };
  for (const auto& line : debug.lines) {
    cv::line(out, fix(line.first), fix(line.second), cv::Scalar(128, 128, 128), t, cv::LINE_AA,
             kShift);
  }
  std::vector<int> order(debug.scores.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return debug.scores[a] > debug.scores[b]; });
  const cv::Scalar colours[3] = {cv::Scalar(0, 255, 255), cv::Scalar(255, 0, 255),
                                 cv::Scalar(255, 255, 0)};
  for (int i = std::min<int>(3, static_cast<int>(order.size())) - 1; i >= 0; --i) {
    if (order[i] < static_cast<int>(debug.hypotheses.size())) {
      polygon(debug.hypotheses[order[i]], colours[i], t);
    }
  }
  if (found) {
    const Corners& c = *found;
    polygon({c[kTopLeft], c[kTopRight], c[kBottomRight], c[kBottomLeft]}, cv::Scalar(0, 0, 255),
            3 * t);
  }
  return out;
}

}  // namespace rectilux::find
