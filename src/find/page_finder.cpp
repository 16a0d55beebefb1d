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

using detail::Quad;
using detail::RoundEven;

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

// The two working images: B, width b_width (never enlarged), for the final
// refinement, and A, long side a_long, for hypotheses and scoring; photo
// is the size of the photo they were reduced from.
struct WorkingImages {
  cv::Mat a, b;
  cv::Size photo;
};

// A point of an image of size `from` in an area-resized copy of size `to`.
// Pixel centres sit at whole coordinates, so the pixel edges, not the
// centres, scale: (x + 0.5) * to / from - 0.5. Scaling the coordinate
// alone would shift every corner by half a reduced pixel less half a
// photo pixel towards the top left (1.5 pixels on a 12-megapixel photo).
cv::Point2d Rescale(cv::Point2d pt, cv::Size from, cv::Size to) {
  return {(pt.x + 0.5) * to.width / from.width - 0.5, (pt.y + 0.5) * to.height / from.height - 0.5};
}

Quad Rescale(Quad q, cv::Size from, cv::Size to) {
  for (cv::Point2d& pt : q) pt = Rescale(pt, from, to);
  return q;
}

bool MakeWorkingImages(const cv::Mat& bgr, const FinderParams& p, WorkingImages& w) {
  const int H0 = bgr.rows, W0 = bgr.cols;
  w.photo = bgr.size();
  const double sb = std::min(1.0, p.b_width / double(W0));
  const int wB = static_cast<int>(RoundEven(W0 * sb)), hB = static_cast<int>(RoundEven(H0 * sb));
  const double sa = p.a_long / double(std::max(H0, W0));
  const int hA = static_cast<int>(RoundEven(H0 * sa)), wA = static_cast<int>(RoundEven(W0 * sa));
  if (std::min(hA, wA) < p.min_side || std::min(wB, hB) < p.min_side) return false;
  if (sb < 1) {
    ReduceArea(bgr, cv::Size(wB, hB), w.b);
  } else {
    w.b = bgr;
  }
  cv::resize(w.b, w.a, cv::Size(wA, hA), 0, 0, cv::INTER_AREA);
  return true;
}

// Everything measured on the working images before the hypotheses are
// scored.
struct Evidence {
  detail::Features f;
  detail::MergedLines lines;
  std::vector<Quad> region;
  cv::Mat gxB, gyB;
};

// The line-segment detection is the longest single step and needs only
// the grey image: it starts at once, while the other features, the region
// hypotheses and the gradients of B are computed beside it.
Evidence GatherEvidence(const WorkingImages& w, const FinderParams& p) {
  cv::Mat grayA;
  cv::cvtColor(w.a, grayA, cv::COLOR_BGR2GRAY);
  // A light coloured ground: lines and gradients also on an image in which
  // colour darkens (a white page before light coloured tiles); a dark grey
  // one: on an image in which colour brightens (a coloured card on slate).
  const cv::Mat neutralA = detail::NeutralGrey(w.a, grayA, p);
  Evidence ev;
  std::exception_ptr failed[2];
  cv::parallel_for_(
      cv::Range(0, 2),
      [&](const cv::Range& range) {
        for (int task = range.start; task < range.end; ++task) {
          try {
            if (task == 0) {
              ev.lines = detail::DetectLines(grayA, p, neutralA);
            } else {
              ev.f = detail::ComputeFeatures(w.a, grayA, neutralA);
              if (p.print_ratio > 0 || p.print_extend || p.print_page || p.margin_push ||
                  p.frame_cut_w > 0)
                ev.f.print = detail::PrintMap(ev.f.gray, p);
              ev.region = detail::RegionQuads(ev.f, p);
              if (p.n_refine > 0) BGradients(w.b, ev.gxB, ev.gyB);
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
  return ev;
}

// Hypotheses on A with their scores; the first n_line came from lines.
struct Hypotheses {
  std::vector<Quad> quads;
  std::vector<double> scores;
  std::size_t n_line = 0;
  // The variants with sides moved onto the frame edge (AddFrameVariants)
  // come from here on.
  std::size_t n_before_frame = 0;
};

// Pages cut by the frame: the best frame_top hypotheses also get variants
// with one side moved out onto the frame edge and, without frame_credit,
// the frame_top_corner best with a second side moved out too (a page
// running out of the photo at a corner), and the quads of two lines and
// two frame sides join them.
void AddFrameVariants(const Evidence& ev, const FinderParams& p, Hypotheses& hy) {
  const int wA = ev.f.gray.cols, hA = ev.f.gray.rows;
  const std::vector<int> first = detail::ArgsortDescending(hy.scores);
  std::vector<Quad> variants;
  const auto add = [&](const Quad& v) {
    for (const Quad& o : variants) {
      if (cv::norm(o[0] - v[0]) + cv::norm(o[1] - v[1]) + cv::norm(o[2] - v[2]) +
              cv::norm(o[3] - v[3]) <
          1e-6)
        return;
    }
    variants.push_back(v);
  };
  const std::size_t n_top = static_cast<std::size_t>(std::max(p.frame_top, 0));
  for (std::size_t i = 0; i < first.size() && i < n_top; ++i) {
    for (const Quad& v : detail::FrameVariants(hy.quads[first[i]], wA, hA, p)) {
      add(v);
      if (p.frame_credit || static_cast<long long>(i) >= p.frame_top_corner) continue;
      for (const Quad& v2 : detail::FrameVariants(v, wA, hA, p)) add(v2);
    }
  }
  if (!p.frame_credit) {
    for (const Quad& q : detail::FrameLineQuads(ev.lines, wA, hA, p)) add(q);
  }
  const std::vector<double> sv = detail::ScoreQuads(variants, ev.f, ev.lines, p);
  hy.quads.insert(hy.quads.end(), variants.begin(), variants.end());
  hy.scores.insert(hy.scores.end(), sv.begin(), sv.end());
}

// Refits the n_refine best hypotheses on B; a refined quad replaces its
// original unless it scores clearly worse.
void RefineBest(const WorkingImages& w, const Evidence& ev, const FinderParams& p, Hypotheses& hy) {
  const std::vector<int> order = detail::ArgsortDescending(hy.scores);
  const int reach =
      std::max(p.reach_min, static_cast<int>(RoundEven(p.reach * std::max(w.b.rows, w.b.cols))));
  const std::size_t n_top = std::min<std::size_t>(p.n_refine, order.size());
  std::vector<Quad> refined(n_top);
  for (std::size_t i = 0; i < n_top; ++i) {
    const Quad scaled = Rescale(hy.quads[order[i]], w.a.size(), w.b.size());
    refined[i] =
        Rescale(detail::RefineQuad(scaled, ev.gxB, ev.gyB, reach, p), w.b.size(), w.a.size());
  }
  const std::vector<double> sc2 = detail::ScoreQuads(refined, ev.f, ev.lines, p);
  const std::vector<double> before = hy.scores;
  for (std::size_t i = 0; i < n_top; ++i) {
    const int j = order[i];
    if (detail::IsConvex(refined[i]) && sc2[i] >= p.refine_keep * before[j]) {
      hy.quads[j] = refined[i];
      hy.scores[j] = sc2[i];
    }
  }
}

// A page on a larger paper-like surface (a block of floor tiles, a larger
// sheet, a table top) can lose to the outline of that surface, which is
// bigger and often as sharp. A hypothesis nested in the winner takes its
// place when it scores at least nest_ratio of it and looks like a page on
// a surface: brighter than its surroundings on average (nest_bright) and a
// different colour outside every side (far test, nest_far). A printed
// block inside a page is darker than the paper around it, so it never does.
int PreferInner(const Evidence& ev, const FinderParams& p, const Hypotheses& hy, int j) {
  const int wA = ev.f.gray.cols, hA = ev.f.gray.rows;
  const auto poly = [](const Quad& q) {
    return std::vector<cv::Point2f>{cv::Point2f(q[0]), cv::Point2f(q[1]), cv::Point2f(q[2]),
                                    cv::Point2f(q[3])};
  };
  const std::vector<cv::Point2f> outer = poly(hy.quads[j]);
  const double outer_area = std::abs(detail::PolyArea(hy.quads[j]));
  std::vector<Quad> inner;
  std::vector<int> index;
  for (std::size_t k = 0; k < hy.quads.size(); ++k) {
    const Quad& q = hy.quads[k];
    if (static_cast<int>(k) == j || !(hy.scores[k] >= p.nest_ratio * hy.scores[j])) continue;
    const double area = std::abs(detail::PolyArea(q));
    if (!(area <= p.nest_area * outer_area) || !detail::IsPageShape(q, wA, hA, p)) continue;
    if (!(detail::OverlapArea(q, hy.quads[j]) >= 0.95 * area)) continue;
    // Apart from the outer outline on three sides at least: the white part
    // of a page with a dark band printed at one edge shares three sides
    // with the page.
    int apart = 0;
    for (int s = 0; s < 4; ++s) {
      const cv::Point2f mid((q[s] + q[(s + 1) % 4]) * 0.5);
      apart += cv::pointPolygonTest(outer, mid, true) >= p.nest_gap * std::min(wA, hA);
    }
    if (apart < 3) continue;
    inner.push_back(q);
    index.push_back(static_cast<int>(k));
  }
  if (inner.empty()) return j;
  std::vector<detail::ScoreTerms> terms;
  detail::ScoreQuads(inner, ev.f, ev.lines, p, &terms);
  int best = j;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const detail::ScoreTerms& t = terms[i];
    const double bright = (t.brighter[0] + t.brighter[1] + t.brighter[2] + t.brighter[3]) / 4;
    const double far = std::min(std::min(t.far[0], t.far[1]), std::min(t.far[2], t.far[3]));
    if (bright < p.nest_bright || far < p.nest_far) continue;
    if (best == j || hy.scores[index[i]] > hy.scores[best]) best = index[i];
  }
  return best;
}

// The scores of the hypotheses as they are without the credit for sides
// along the frame edge (frame_cut_w), for the rules that let a hypothesis
// scoring only part of the winner take its place: those ratios were set
// on scores without it, and a sheet under the page running out of the
// photo, credited, would pass them. The variants moved onto the frame
// edge other than the winner j take no part there (0).
std::vector<double> WithoutFrameCredit(const Evidence& ev, const FinderParams& p,
                                       const Hypotheses& hy, int j) {
  std::vector<double> scores = hy.scores;
  if (!(p.frame_cut_w > 0)) return scores;
  for (std::size_t k = hy.n_before_frame; k < scores.size(); ++k) {
    if (static_cast<int>(k) != j) scores[k] = 0;
  }
  const int wA = ev.f.gray.cols, hA = ev.f.gray.rows;
  std::vector<Quad> cut;
  std::vector<std::size_t> index;
  for (std::size_t k = 0; k < hy.quads.size(); ++k) {
    const Quad& q = hy.quads[k];
    if (k >= hy.n_before_frame && static_cast<int>(k) != j) continue;
    for (int s = 0; s < 4; ++s) {
      if (detail::OnFrameEdge(q[s], q[(s + 1) % 4], wA, hA)) {
        cut.push_back(q);
        index.push_back(k);
        break;
      }
    }
  }
  FinderParams plain = p;
  plain.frame_cut_w = 0;
  const std::vector<double> rescored = detail::ScoreQuads(cut, ev.f, ev.lines, plain);
  for (std::size_t i = 0; i < cut.size(); ++i) scores[index[i]] = rescored[i];
  return scores;
}

void RecordHypotheses(const Hypotheses& hy, const WorkingImages& w, FinderDebug& dbg) {
  for (std::size_t i = 0; i < hy.quads.size(); ++i) {
    dbg.hypotheses.push_back(Rescale(hy.quads[i], w.a.size(), w.photo));
    dbg.scores.push_back(hy.scores[i]);
    dbg.from_lines.push_back(i < hy.n_line);
  }
}

std::optional<FoundPage> FindPageImpl(const cv::Mat& bgr, const FinderParams& p, FinderDebug* dbg) {
  WorkingImages w;
  if (!MakeWorkingImages(bgr, p, w)) return std::nullopt;
  const Evidence ev = GatherEvidence(w, p);
  Hypotheses hy;
  hy.quads = detail::LineQuads(ev.lines, w.a.cols, w.a.rows, p);
  hy.n_line = hy.quads.size();
  hy.quads.insert(hy.quads.end(), ev.region.begin(), ev.region.end());
  const cv::Mat& print = ev.f.print;
  int print_page = -1, print_box = -1;
  cv::Mat marks;
  if (p.print_page) {
    Quad page;
    std::optional<Quad> box;
    if (detail::PrintPageQuad(ev.f, print, p, page, &marks, &box)) {
      print_page = static_cast<int>(hy.quads.size());
      hy.quads.push_back(page);
      if (box) {
        print_box = static_cast<int>(hy.quads.size());
        hy.quads.push_back(*box);
      }
    }
  }

  if (dbg) {
    *dbg = FinderDebug{};
    const double far = 2.0 * ev.lines.diag;
    for (std::size_t k = 0; k < ev.lines.n_quad; ++k) {
      const cv::Point2d mid = ev.lines.n[k] * ev.lines.r[k];
      dbg->lines.emplace_back(Rescale(mid - ev.lines.u[k] * far, w.a.size(), w.photo),
                              Rescale(mid + ev.lines.u[k] * far, w.a.size(), w.photo));
    }
  }
  if (hy.quads.empty()) return std::nullopt;

  hy.scores = detail::ScoreQuads(hy.quads, ev.f, ev.lines, p);
  if (p.complete_top > 0) {
    // The print page completed still holds the print page (not a side
    // moved in onto the edge of a coloured block printed on it) and runs
    // through no print.
    const Quad page = print_page >= 0 ? hy.quads[print_page] : Quad{};
    const auto holds = [&](const Quad& q) {
      return detail::OverlapArea(q, page) >=
                 p.complete_print_hold * std::abs(detail::PolyArea(page)) &&
             !detail::RunsThroughPrint(ev.f, marks, q, p);
    };
    detail::CompleteSides(ev.f, ev.lines, p, hy.quads, hy.scores,
                          p.complete_print_hold > 0 ? print_page : -1, holds);
  }
  if (p.n_refine > 0) RefineBest(w, ev, p, hy);
  // The best outlines, completed and refined, with sides moved out onto the
  // frame edge where the page may run out of the photo.
  hy.n_before_frame = hy.quads.size();
  if (p.frame_credit || p.frame_cut_w > 0) AddFrameVariants(ev, p, hy);

  // The best hypothesis that is a page at all: never a sliver or a
  // quadrilateral crossing itself.
  const auto best_page_shape = [&] {
    for (int k : detail::ArgsortDescending(hy.scores)) {
      if (detail::IsPageShape(hy.quads[k], w.a.cols, w.a.rows, p)) return k;
    }
    return -1;
  };
  // Outlines with a side across the page's words rank lower; the answer's
  // credibility rests on the scores as they were.
  const std::vector<double> unranked = hy.scores;
  const int j_unranked = best_page_shape();
  detail::RankDownSidesThroughPrint(ev.f, marks.empty() ? print : marks, hy.quads, hy.scores, p);
  int j = best_page_shape();
  const int best_ranked = j;
  if (j < 0) {
    if (dbg) RecordHypotheses(hy, w, *dbg);
    return std::nullopt;
  }
  if (p.nest_ratio > 0) j = PreferInner(ev, p, hy, j);
  if (p.print_ratio > 0)
    j = detail::PreferPrinted(ev.f, ev.lines, print, hy.quads, hy.scores, j, p);
  // The page from print stands on the evidence of the winner it replaces:
  // the answer is as credible as the better of the two.
  double score = unranked[j];
  if (p.print_page) {
    j = detail::PreferPrintPage(ev.f, print, marks, hy.quads, WithoutFrameCredit(ev, p, hy, j), j,
                                print_page, print_box, p);
    score = std::max(score, hy.scores[j]);
  }
  const bool credible = score >= p.min_score;
  // With no credible outline, the print page alone where it stands as a
  // page by itself; its outline is unsupported, so its confidence is 0.
  const bool from_print = !credible && print_page >= 0 && p.print_alone > 0 &&
                          hy.scores[print_page] >= p.print_alone * p.min_score &&
                          detail::PrintPageStands(ev.f, marks, hy.quads[print_page], p);
  if (from_print) j = print_page;
  const auto record = [&](bool answered) {
    if (!dbg) return;
    RecordHypotheses(hy, w, *dbg);
    dbg->winner = j;
    dbg->score = score;
    dbg->credible = answered;
  };
  // The frame cut by the page's sides, as the answer.
  const auto cut_answer = [&](const detail::CutFrame& cut) {
    record(true);
    return FoundPage{OrderCorners(Rescale(cut.quad, w.a.size(), w.photo)), cut.confidence};
  };
  Quad q = hy.quads[j];
  if (p.print_extend) q = detail::ExtendOverPrint(q, ev.f, print, p);
  if (p.margin_push) q = detail::PushMargins(q, ev.f, print, p);
  if (p.band_extend) q = detail::ExtendBands(q, ev.f, p);
  // Paper like the answer's all the way to the frame, with print well
  // beyond the answer too: the answer is something printed on a page that
  // fills the photo.
  if (p.fill_ring > 0 && (credible || from_print)) {
    detail::FillStats fill = detail::MeasureFill(ev.f, marks, q, p);
    const Quad* measured = &q;
    // Where ranking the outlines down changed the best one, the page may
    // fill the photo by the evidence of the one it displaced (each block
    // printed on the page shows the paper running on to the frame
    // differently).
    if (!detail::FillsFrame(fill, p) && j_unranked >= 0 && j_unranked != best_ranked) {
      measured = &hy.quads[j_unranked];
      fill = detail::MeasureFill(ev.f, marks, *measured, p);
    }
    if (detail::FillsFrame(fill, p)) {
      record(true);
      const double x1 = w.photo.width - 1.0, y1 = w.photo.height - 1.0;
      return FoundPage{
          {cv::Point2d(0, 0), cv::Point2d(x1, 0), cv::Point2d(0, y1), cv::Point2d(x1, y1)},
          p.fill_confidence * std::min(fill.ring_min, fill.paper_out)};
    }
    // Or it fills the photo but for corners or strips of ground beyond
    // the page's sides crossing the frame. A weak answer may be a piece of
    // the ground between a page's side and the frame, beside the page's
    // print: the print page stands in for it then.
    const bool weak = p.cut_weak_below > 0 && Confidence(score, p) < p.cut_weak_below;
    std::optional<detail::CutFrame> cut =
        detail::CutFramePage(ev.f, ev.lines, marks, *measured, fill, p, weak);
    if (!cut && weak && print_page >= 0 && print_page != j) {
      const Quad& printed = hy.quads[print_page];
      cut = detail::CutFramePage(ev.f, ev.lines, marks, printed,
                                 detail::MeasureFill(ev.f, marks, printed, p), p);
    }
    if (cut) return cut_answer(*cut);
  } else if (p.fill_ring > 0 && p.cut_weak > 0) {
    // No credible outline: a page running out of the photo on every side,
    // with only a few handwritten words on it, shows its sides only where
    // they cross the frame.
    if (const std::optional<detail::CutFrame> cut = detail::CutFramePage(
            ev.f, ev.lines, marks, q, detail::MeasureFill(ev.f, marks, q, p), p, true))
      return cut_answer(*cut);
  }
  if (p.place_corners) {
    // The winner's corners placed precisely on B, kept only while still a
    // page shape.
    const Quad placed = Rescale(detail::PlaceCorners(Rescale(q, w.a.size(), w.b.size()), w.b, p),
                                w.b.size(), w.a.size());
    if (detail::IsPageShape(placed, w.a.cols, w.a.rows, p)) q = placed;
  }
  q = Rescale(q, w.a.size(), w.photo);
  record(credible || from_print);
  if (from_print) return FoundPage{OrderCorners(q), 0.0};
  if (!credible) return std::nullopt;
  return FoundPage{OrderCorners(q), Confidence(score, p)};
}

}  // namespace

std::optional<FoundPage> FindPageWithConfidence(const cv::Mat& image, const FinderParams& params,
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

std::optional<Corners> FindPage(const cv::Mat& image, const FinderParams& params,
                                FinderDebug* debug) {
  const std::optional<FoundPage> found = FindPageWithConfidence(image, params, debug);
  if (!found) return std::nullopt;
  return found->corners;
}

double Confidence(double score, const FinderParams& p) {
  if (!(score >= p.min_score)) return 0.0;
  return std::clamp(1.0 - std::exp(-(score - p.min_score) / p.confidence_scale), 0.0, 1.0);
}

Corners OrderCorners(const std::array<cv::Point2d, 4>& points) {
  cv::Point2d c(0, 0);
  for (const cv::Point2d& pt : points) c += pt;
  c *= 0.25;
  std::vector<double> ang(4);
  for (int i = 0; i < 4; ++i) ang[i] = std::atan2(points[i].y - c.y, points[i].x - c.x);
  const std::vector<int> by_angle = detail::ArgsortAscending(ang);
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
