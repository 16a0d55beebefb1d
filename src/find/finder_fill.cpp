// A page filling the whole photo: paper reaching every frame edge, and the
// best outline only something printed on it (a block of print, a box, a
// code), with more print on the same paper well away from it. And a page
// filling it but for corners or strips of ground beyond its sides, which
// cross the frame: the page is then the frame cut by those sides.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "find/finder_internal.h"

namespace rectilux::find::detail {

namespace {

constexpr int kGrid = 48;        // grid points across and down the photo
constexpr double kDepth = 0.02;  // the ring's depth inside the frame edges, share of the photo

struct GridPoint {
  cv::Vec3f lab;
  bool stroke;  // on f.print: paper under print, of about its colour
  bool dense;   // within print as dense as text (fill_dense)
};

// Point t (0 to 1) along the ring just inside frame edge s (top, right,
// bottom, left).
cv::Point2d RingPoint(int s, double t, int w, int h) {
  return s == 0   ? cv::Point2d(t * w, kDepth * h)
         : s == 1 ? cv::Point2d((1 - kDepth) * w, t * h)
         : s == 2 ? cv::Point2d(t * w, (1 - kDepth) * h)
                  : cv::Point2d(kDepth * w, t * h);
}

template <class Pred>
double Share(const std::vector<GridPoint>& v, Pred pred) {
  if (v.empty()) return 0.0;
  return double(std::count_if(v.begin(), v.end(), pred)) / v.size();
}

}  // namespace

FillStats MeasureFill(const Features& f, const cv::Mat& marks, const Quad& q, const FinderParams& p,
                      const std::vector<cv::Point2d>* region) {
  FillStats st;
  const int w = f.labf.cols, h = f.labf.rows;
  if (w < 8 || h < 8) return st;
  // Print as dense as text: a share of the window around a point marked.
  const cv::Mat& mk = marks.empty() ? f.print : marks;
  cv::Mat density;
  if (!mk.empty()) {
    const int k = std::max(3, static_cast<int>(std::lround(p.fill_window * std::max(w, h))) | 1);
    cv::blur(mk, density, cv::Size(k, k));
  }
  const double dense_level = p.fill_dense * 255.0;
  auto at = [&](const cv::Point2d& pt) {
    const int x = std::clamp(static_cast<int>(pt.x), 0, w - 1);
    const int y = std::clamp(static_cast<int>(pt.y), 0, h - 1);
    return GridPoint{f.labf.at<cv::Vec3f>(y, x), !f.print.empty() && f.print.at<uchar>(y, x),
                     !density.empty() && density.at<uchar>(y, x) >= dense_level};
  };

  // The grid, split by q. Print counts as outside only away from q: not
  // the page's own dark edge, nor print running on past an outline cut
  // short.
  const double gap = p.fill_gap * std::max(w, h);
  std::vector<cv::Point2f> outline, within;
  for (const cv::Point2d& c : q) outline.emplace_back(c);
  if (region) {
    for (const cv::Point2d& c : *region) within.emplace_back(c);
  }
  // Points of the photo outside the region count nowhere.
  const auto in_region = [&](const cv::Point2d& pt) {
    return within.empty() || cv::pointPolygonTest(within, cv::Point2f(pt), false) >= 0;
  };
  std::vector<GridPoint> in, out;
  int n_far = 0, far_dense = 0;
  cv::Mat bare(kGrid, kGrid, CV_8U), outside(kGrid, kGrid, CV_8U, cv::Scalar(0));
  for (int i = 0; i < kGrid; ++i) {
    for (int k = 0; k < kGrid; ++k) {
      const cv::Point2d pt((k + 0.5) * w / kGrid, (i + 0.5) * h / kGrid);
      const GridPoint g = at(pt);
      bare.at<uchar>(i, k) = g.dense ? 0 : 255;
      if (!in_region(pt)) continue;
      // Signed distance to the outline, positive inside.
      const double d = cv::pointPolygonTest(outline, cv::Point2f(pt), true);
      if (d > 0) {
        in.push_back(g);
        continue;
      }
      outside.at<uchar>(i, k) = 1;
      out.push_back(g);
      if (-d >= gap) {
        ++n_far;
        far_dense += g.dense;
      }
    }
  }
  st.out_share = double(out.size()) / std::max<std::size_t>(in.size() + out.size(), 1);
  st.in_dense = Share(in, [](const GridPoint& g) { return g.dense; });
  const auto on_print = [](const GridPoint& g) { return g.stroke; };
  st.strokes = double(std::count_if(in.begin(), in.end(), on_print) +
                      std::count_if(out.begin(), out.end(), on_print)) /
               std::max<std::size_t>(in.size() + out.size(), 1);
  // Of the points outside, those with dense print within fill_reach.
  if (!out.empty()) {
    cv::Mat dist;
    cv::distanceTransform(bare, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    int near = 0;
    for (int i = 0; i < kGrid; ++i) {
      for (int k = 0; k < kGrid; ++k) {
        near += outside.at<uchar>(i, k) && dist.at<float>(i, k) <= p.fill_reach * kGrid;
      }
    }
    st.print_cover = double(near) / out.size();
    // Along the frame edges (the grid's outer rows and columns).
    int ring_near = 0, ring_n = 0;
    for (int i = 0; i < kGrid; ++i) {
      for (int k = 0; k < kGrid; ++k) {
        if (i != 0 && k != 0 && i != kGrid - 1 && k != kGrid - 1) continue;
        if (!in_region(cv::Point2d((k + 0.5) * w / kGrid, (i + 0.5) * h / kGrid))) continue;
        ++ring_n;
        ring_near += dist.at<float>(i, k) <= p.fill_reach * kGrid;
      }
    }
    st.ring_cover = ring_n > 0 ? double(ring_near) / ring_n : 0.0;
  }
  st.print_out = n_far > 0 ? double(far_dense) / n_far : 0.0;

  // The paper: the points inside q clear of print (not in dense print
  // either, where the blur of the strokes greys it); where q holds too few
  // of them, or q is a dark or coloured block printed on the page, those
  // of the whole photo. The lightness of its lit part as FrameCredit takes
  // it.
  const auto light_neutral = [&](const cv::Vec3f& v) {
    return v[0] >= p.fill_light && std::hypot(v[1] - 128.0, v[2] - 128.0) <= p.frame_paper_chroma;
  };
  std::vector<cv::Vec3f> pool;
  const auto gather = [&](const std::vector<GridPoint>& v) {
    for (const GridPoint& g : v) {
      if (!g.stroke && !g.dense) pool.push_back(g.lab);
    }
  };
  gather(in);
  if (pool.size() < 16 || !light_neutral(MedianLab(pool))) {
    pool.clear();
    gather(in);
    gather(out);
  }
  if (pool.empty()) return st;
  const cv::Vec3f paper = MedianLab(pool);
  st.paper = paper;
  st.paper_light = light_neutral(paper);
  const double lit = LitLightness(pool);
  st.lit = lit;
  // Light falls unevenly across a whole photo, so a light source is one
  // nearly blown out (fill_source), not only lighter than the paper.
  const auto is_paper = [&](const GridPoint& g) {
    return LooksLikePaper(g.lab, g.stroke, paper, lit, p.fill_source, p);
  };

  std::vector<GridPoint> plain;
  for (const GridPoint& g : out) {
    if (!g.stroke) plain.push_back(g);
  }
  st.paper_out = Share(plain, is_paper);

  // The ring just inside each frame edge: its least share of paper, and
  // its largest of dense print (a textured ground is marked all along).
  // Within a region, an edge it leaves almost wholly out takes no part.
  st.ring_min = 1;
  for (int s = 0; s < 4; ++s) {
    std::vector<GridPoint> ring;
    for (int k = 0; k < kGrid; ++k) {
      const cv::Point2d pt = RingPoint(s, (k + 0.5) / kGrid, w, h);
      if (in_region(pt)) ring.push_back(at(pt));
    }
    if (ring.size() < kGrid / 8) continue;
    st.ring_min = std::min(st.ring_min, Share(ring, is_paper));
    st.ring_print =
        std::max(st.ring_print, Share(ring, [](const GridPoint& g) { return g.dense; }));
  }
  return st;
}

bool FillsFrame(const FillStats& st, const FinderParams& p) {
  if (!(p.fill_ring > 0 && st.paper_light && st.ring_print <= p.fill_ring_print &&
        st.paper_out >= p.fill_paper))
    return false;
  // More print on the page, well away from the answer.
  const bool print_beyond = st.ring_min >= p.fill_ring && st.out_share >= p.fill_out &&
                            st.print_out >= p.fill_print && st.print_cover >= p.fill_cover &&
                            st.ring_cover >= p.fill_ring_cover;
  // The answer is a block of print, not a sheet.
  const bool block =
      p.fill_block > 0 && st.in_dense >= p.fill_block && st.ring_min >= p.fill_block_ring;
  return print_beyond || block;
}

namespace {

constexpr int kCutSamples = 48;  // samples along a line's chord for the ground test

// The part of a convex polygon where m . x >= c.
std::vector<cv::Point2d> ClipHalfPlane(const std::vector<cv::Point2d>& poly, const cv::Point2d& m,
                                       double c) {
  return ClipBySide(poly, [&](const cv::Point2d& pt) { return m.dot(pt) - c; });
}

// A side of the page crossing the frame: the page lies where m . x >= c.
struct FrameCut {
  cv::Point2d m;
  double c = 0;
  double share = 0;               // of the frame cut off
  std::vector<cv::Vec3f> ground;  // Lab samples beyond it
};

}  // namespace

std::optional<CutFrame> CutFramePage(const Features& f, const MergedLines& lines,
                                     const cv::Mat& marks, const Quad& q, const FillStats& whole,
                                     const FinderParams& p, bool weak) {
  if (!(p.cut_max > 0) || !whole.paper_light) return std::nullopt;
  const int w = f.labf.cols, h = f.labf.rows;
  if (w < 8 || h < 8) return std::nullopt;
  const std::vector<cv::Point2d> frame = {
      {0.0, 0.0}, {w - 1.0, 0.0}, {w - 1.0, h - 1.0}, {0.0, h - 1.0}};
  const double frame_area = PolygonArea(frame);
  const double band = std::max(2.0, p.cut_band * std::max(w, h));
  const auto paper_at = [&](const cv::Point2d& pt) {
    const int x = static_cast<int>(pt.x), y = static_cast<int>(pt.y);
    return LooksLikePaper(f.labf.at<cv::Vec3f>(y, x), !f.print.empty() && f.print.at<uchar>(y, x),
                          whole.paper, whole.lit, p.fill_source, p, p.cut_dl);
  };
  const auto inside = [&](const cv::Point2d& pt) {
    return pt.x >= 0 && pt.y >= 0 && pt.x < w && pt.y < h;
  };

  // The answer as the photo shows it (it may run out of the photo too).
  const std::vector<cv::Point2d> seen = ClipToConvex({q.begin(), q.end()}, frame);
  if (seen.size() < 3) return std::nullopt;
  const cv::Point2d centre = [&] {
    cv::Point2d sum(0, 0);
    for (const cv::Point2d& v : seen) sum += v;
    return sum * (1.0 / seen.size());
  }();
  std::vector<FrameCut> cuts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    FrameCut cut;
    cut.m = lines.n[i];
    cut.c = lines.r[i];
    if (cut.m.dot(centre) < cut.c) {
      cut.m = -cut.m;
      cut.c = -cut.c;
    }
    // The page lies on the side of the answer's centre. The answer may
    // run on beyond the line: an outline across the page's edge, partly
    // on the ground, which the tests of the chord below tell from a line
    // across the page.
    const std::vector<cv::Point2d> kept = ClipHalfPlane(frame, cut.m, cut.c);
    cut.share = 1 - PolygonArea(kept) / frame_area;
    if (!(cut.share > p.cut_min && cut.share <= p.cut_max)) continue;
    // The line's chord across the frame: the kept part's points on it.
    std::vector<cv::Point2d> chord;
    for (const cv::Point2d& v : kept) {
      if (std::abs(cut.m.dot(v) - cut.c) < 1e-6) chord.push_back(v);
    }
    if (chord.size() != 2) continue;
    const cv::Point2d &a = chord[0], &b = chord[1];
    const double t0 = a.dot(lines.u[i]), t1 = b.dot(lines.u[i]);
    const double len = std::abs(t1 - t0);
    if (!(len > 2 * band) ||
        lines.Covered(i, std::min(t0, t1), std::max(t0, t1)) < p.cut_cover * len)
      continue;
    // Paper like the answer's on its inside, the ground beyond it.
    int n_in = 0, paper_in = 0, n_out = 0, paper_out = 0;
    cut.ground.clear();
    for (int k = 0; k < kCutSamples; ++k) {
      const cv::Point2d pt = a + (b - a) * (0.05 + 0.9 * (k + 0.5) / kCutSamples);
      for (const double depth : {band, 2 * band}) {
        const cv::Point2d pin = pt + cut.m * depth, pout = pt - cut.m * depth;
        if (inside(pin)) {
          ++n_in;
          paper_in += paper_at(pin);
        }
        if (inside(pout)) {
          ++n_out;
          paper_out += paper_at(pout);
          cut.ground.push_back(
              f.labf.at<cv::Vec3f>(static_cast<int>(pout.y), static_cast<int>(pout.x)));
        }
      }
    }
    if (n_in < kCutSamples / 2 || n_out < kCutSamples / 2) continue;
    if (paper_in < p.cut_paper * n_in || paper_out > p.cut_ground * n_out) continue;
    cuts.push_back(cut);
  }
  if (cuts.empty()) return std::nullopt;

  // One line per side of the page, the largest cut first; the sides in
  // clockwise order from the first line's (inward normals dir[s]).
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const FrameCut& x, const FrameCut& y) { return x.share > y.share; });
  const cv::Point2d n0 = cuts[0].m;
  const cv::Point2d dir[4] = {n0, {-n0.y, n0.x}, -n0, {n0.y, -n0.x}};
  const double cos_tol = std::cos(p.cut_angle * CV_PI / 180.0);
  std::optional<FrameCut> side[4];
  for (const FrameCut& cut : cuts) {
    int best = 0;
    for (int s = 1; s < 4; ++s) {
      if (cut.m.dot(dir[s]) > cut.m.dot(dir[best])) best = s;
    }
    if (cut.m.dot(dir[best]) >= cos_tol && !side[best]) side[best] = cut;
  }
  std::vector<cv::Point2d> region = frame;
  for (const std::optional<FrameCut>& s : side) {
    if (s) region = ClipHalfPlane(region, s->m, s->c);
  }
  if (region.size() < 3) return std::nullopt;
  CutFrame out;
  out.fill = MeasureFill(f, marks, q, p, &region);
  const FillStats& st = out.fill;
  // Print on the page all over, beyond the answer, as FillsFrame asks
  // (the answer may leave less of the frame cut so out: cut_out); for a
  // weak answer, strokes on cut_weak of it (a few handwritten words).
  const bool print_beyond = st.print_out >= p.fill_print && st.print_cover >= p.fill_cover &&
                            st.ring_cover >= p.fill_ring_cover;
  const bool strokes = weak && p.cut_weak > 0 && st.strokes >= p.cut_weak;
  if (!(st.paper_light && st.ring_print <= p.fill_ring_print && st.out_share >= p.cut_out &&
        (print_beyond || strokes)))
    return std::nullopt;
  // And no ground left in the frame cut so.
  std::vector<cv::Vec3f> ground;
  for (const std::optional<FrameCut>& c : side) {
    if (c) ground.insert(ground.end(), c->ground.begin(), c->ground.end());
  }
  // Like the ground: of a colour seen beyond a cut (within cut_ground_de
  // in chroma and cut_ground_dl in lightness: the ground darkens away
  // from the light), and neither paper nor print, nor the blurred fringe
  // of a stroke on the paper (grey, as a grey table is): within
  // cut_fringe pixels of a stroke, with paper twice as far off. Ground
  // marked all over, a carpet's, has no paper near it.
  const int fringe = std::max(0, static_cast<int>(p.cut_fringe));
  const auto in_fringe = [&](int x, int y) {
    if (f.print.empty() || fringe == 0) return false;
    const cv::Rect near =
        cv::Rect(x - fringe, y - fringe, 2 * fringe + 1, 2 * fringe + 1) & cv::Rect(0, 0, w, h);
    if (cv::countNonZero(f.print(near)) == 0) return false;
    const int r = 2 * fringe + 1;
    const int dx[4] = {r, -r, 0, 0}, dy[4] = {0, 0, r, -r};
    for (int k = 0; k < 4; ++k) {
      const cv::Point2d q(x + dx[k], y + dy[k]);
      if (inside(q) && paper_at(q)) return true;
    }
    return false;
  };
  const auto like_ground = [&](const cv::Point2d& pt) {
    const int x = std::clamp(static_cast<int>(pt.x), 0, w - 1);
    const int y = std::clamp(static_cast<int>(pt.y), 0, h - 1);
    if ((!f.print.empty() && f.print.at<uchar>(y, x)) || paper_at(cv::Point2d(x, y))) return false;
    const cv::Vec3f v = f.labf.at<cv::Vec3f>(y, x);
    return std::any_of(ground.begin(), ground.end(),
                       [&](const cv::Vec3f& g) {
                         return std::abs(v[0] - g[0]) <= p.cut_ground_dl &&
                                std::hypot(v[1] - g[1], v[2] - g[2]) <= p.cut_ground_de;
                       }) &&
           !in_fringe(x, y);
  };
  std::vector<cv::Point2f> within(region.begin(), region.end());
  const auto in_region = [&](const cv::Point2d& pt) {
    return cv::pointPolygonTest(within, cv::Point2f(pt), false) >= 0;
  };
  // The answer's own sides, other than those along a cut or the frame
  // edge, have no ground beyond them within the frame cut so: it is only
  // something printed on the page, not a page of its own.
  for (int s = 0; s < 4; ++s) {
    const cv::Point2d a = q[s], b = q[(s + 1) % 4];
    const bool on_cut = std::any_of(std::begin(side), std::end(side), [&](const auto& c) {
      return c && std::abs(c->m.dot(a) - c->c) <= 2 * band &&
             std::abs(c->m.dot(b) - c->c) <= 2 * band;
    });
    if (on_cut || OnFrameEdge(a, b, w, h)) continue;
    cv::Point2d n;
    double r = 0;
    if (!LineThrough(a, b, n, r)) continue;
    // The outward normal: away from the answer's centre.
    const cv::Point2d mid = (q[0] + q[1] + q[2] + q[3]) * 0.25;
    if (n.dot(mid) > r) n = -n;
    int n_beyond = 0, ground_beyond = 0;
    for (int k = 0; k < kCutSamples; ++k) {
      const cv::Point2d pt = a + (b - a) * ((k + 0.5) / kCutSamples);
      for (const double depth : {band, 2 * band}) {
        const cv::Point2d out_pt = pt + n * depth;
        if (!inside(out_pt) || !in_region(out_pt)) continue;
        ++n_beyond;
        ground_beyond += like_ground(out_pt);
      }
    }
    if (n_beyond >= kCutSamples / 2 && ground_beyond > p.cut_beyond * n_beyond) return std::nullopt;
  }
  // The share of the grid, and of the ring just inside the frame edges,
  // like the ground within the frame cut so.
  int n_grid = 0, ground_grid = 0;
  for (int i = 0; i < kGrid; ++i) {
    for (int k = 0; k < kGrid; ++k) {
      const cv::Point2d pt((k + 0.5) * w / kGrid, (i + 0.5) * h / kGrid);
      if (!in_region(pt)) continue;
      ++n_grid;
      ground_grid += like_ground(pt);
    }
  }
  const double ground_in = n_grid > 0 ? double(ground_grid) / n_grid : 1.0;
  int n_ring = 0, ground_ring = 0;
  for (int e = 0; e < 4; ++e) {
    for (int k = 0; k < kGrid; ++k) {
      const cv::Point2d pt = RingPoint(e, (k + 0.5) / kGrid, w, h);
      if (!in_region(pt)) continue;
      ++n_ring;
      ground_ring += like_ground(pt);
    }
  }
  const double ground_edge = n_ring > 0 ? double(ground_ring) / n_ring : 1.0;
  if (ground_in > p.cut_ground_in || ground_edge > p.cut_ground_edge) return std::nullopt;
  out.confidence =
      p.fill_confidence * (1 - std::max(ground_in, ground_edge)) * (print_beyond ? 1.0 : 0.5);

  // The sides not seen touch the region from outside.
  for (int s = 0; s < 4; ++s) {
    if (side[s]) continue;
    FrameCut cut;
    cut.m = side[(s + 2) % 4] ? -side[(s + 2) % 4]->m : dir[s];
    cut.c = std::numeric_limits<double>::max();
    for (const cv::Point2d& v : region) cut.c = std::min(cut.c, cut.m.dot(v));
    side[s] = cut;
  }
  for (int s = 0; s < 4; ++s) {
    const FrameCut &a = *side[(s + 3) % 4], &b = *side[s];
    if (!IntersectLines(a.m, a.c, b.m, b.c, out.quad[s])) return std::nullopt;
  }
  if (PolyArea(out.quad) < 0) std::reverse(out.quad.begin(), out.quad.end());
  if (!IsConvex(out.quad)) return std::nullopt;
  return out;
}

}  // namespace rectilux::find::detail
