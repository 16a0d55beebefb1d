// Sides of the winner moved out over what still belongs to the page: a
// coloured band printed to its edge, or paper with more print on it.
//
// A letterhead, a cover picture or a children's book's coloured top runs to
// the edge of the sheet. The white part of such a page has four sharp sides
// of its own and wins the search; the band beyond one of them is cut off.
// What sets a band apart from an object lying beside the page is that it is
// bounded by the page's own sides: the two neighbouring sides run straight
// on along the band's ends, and beyond the band's outer edge lies the same
// ground as beside the page. The winner's sides are moved out over such a
// strip one at a time.
//
// A white page on a white table shows its sides faintly; a fold, a table or
// a printed block inside it can then win, with print running on beyond its
// sides. Such a side moves out over the paper until the print has ended and
// the colour leaves the paper's.
#include <algorithm>
#include <cmath>

#include "find/finder_internal.h"

namespace rectilux::find::detail {
namespace {

double DeltaE(const cv::Vec3f& a, const cv::Vec3f& b) {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

cv::Point2d Unit(const cv::Point2d& v) {
  const double l = std::hypot(v.x, v.y);
  return l > 1e-9 ? v / l : cv::Point2d(0, 0);
}

// The strip beyond side s of a clockwise quad, parametrised by its depth d
// (pixels along the side's outward normal): the row at depth d runs from
// the first neighbouring side's line to the second's.
struct Strip {
  cv::Point2d a, b;       // the side's corners
  cv::Point2d ea, eb;     // the neighbouring sides running on past a and b
  cv::Point2d out;        // outward unit normal of the side
  double ka = 0, kb = 0;  // length along ea, eb per pixel of depth
  cv::Point2d RowStart(double d) const { return a + ea * (d * ka); }
  cv::Point2d RowEnd(double d) const { return b + eb * (d * kb); }
};

bool MakeStrip(const Quad& q, int s, Strip& st) {
  st.a = q[s];
  st.b = q[(s + 1) % 4];
  const cv::Point2d u = Unit(st.b - st.a);
  st.out = cv::Point2d(u.y, -u.x);  // the inward normal of a clockwise quad is (-u.y, u.x)
  st.ea = Unit(st.a - q[(s + 3) % 4]);
  st.eb = Unit(st.b - q[(s + 2) % 4]);
  const double ca = st.ea.dot(st.out), cb = st.eb.dot(st.out);
  // Neighbouring sides nearly parallel to the side make no bounded strip.
  if (!(ca > 0.3 && cb > 0.3)) return false;
  st.ka = 1 / ca;
  st.kb = 1 / cb;
  return true;
}

struct Sampler {
  const cv::Mat& labf;
  bool At(const cv::Point2d& pt, cv::Vec3f& v) const { return LabAt(labf, pt, v); }
};

// Colours of the row at depth d (negative: inside the page), over its
// middle 80 %.
void Row(const Sampler& sm, const Strip& st, double d, int n, std::vector<cv::Vec3f>& out) {
  out.clear();
  const cv::Point2d p0 = st.RowStart(d), p1 = st.RowEnd(d);
  for (int i = 0; i < n; ++i) {
    const double t = 0.1 + 0.8 * (i + 0.5) / n;
    cv::Vec3f v;
    if (sm.At(p0 + (p1 - p0) * t, v)) out.push_back(v);
  }
}

double ShareNear(const std::vector<cv::Vec3f>& v, const cv::Vec3f& c, double tol) {
  if (v.empty()) return 0;
  int n = 0;
  for (const cv::Vec3f& x : v) n += DeltaE(x, c) < tol;
  return double(n) / v.size();
}

// Median distance of colours from their median colour: how uneven they are.
double Unevenness(const std::vector<cv::Vec3f>& v) {
  const cv::Vec3f m = MedianLab(v);
  std::vector<double> dist;
  dist.reserve(v.size());
  for (const cv::Vec3f& x : v) dist.push_back(DeltaE(x, m));
  std::nth_element(dist.begin(), dist.begin() + dist.size() / 2, dist.end());
  return dist[dist.size() / 2];
}

// Whether end e of the strip (0: along ea, 1: along eb; `o` its outward
// normal) is a texture boundary up to `depth`: the strip just inside it
// flat (band_spread), the ground just outside it `ratio` times as uneven.
// Single samples, not means, along the end at two offsets on either side:
// the grain is what is measured, whichever way it runs.
bool EndTextured(const Sampler& sm, const Strip& st, double depth, const cv::Point2d& o, int e,
                 const FinderParams& p, double ratio) {
  constexpr int kDepths = 16;
  std::vector<cv::Vec3f> in, out;
  for (int i = 0; i < kDepths; ++i) {
    const double d = depth * (0.2 + 0.6 * (i + 0.5) / kDepths);
    const cv::Point2d end_pt = e == 0 ? st.RowStart(d) : st.RowEnd(d);
    for (const double off : {p.band_end_off, 2 * p.band_end_off}) {
      cv::Vec3f x;
      if (sm.At(end_pt - o * off, x)) in.push_back(x);
      if (sm.At(end_pt + o * off, x)) out.push_back(x);
    }
  }
  if (in.size() < kDepths || out.size() < kDepths) return false;
  const double flat = Unevenness(in);
  return flat <= p.band_spread && Unevenness(out) >= ratio * std::max(flat, 1.0);
}

// Whether the strip beyond a side is bounded at both ends, up to `depth`,
// by the neighbouring sides' lines: the strip's colour just inside them
// (compared with the strip a little further in, as light changes along
// it), and a colour at least `step` away just outside. With `pictures`,
// samples where the strip further in is off its colour just inside (a
// picture printed up to the band's end) are left out rather than failed.
// With `texture` above 0, an end also bounds the strip where the strip is
// flat just inside it and the ground just outside it is `texture` times
// as uneven: a flat band on wood or carpet of nearly its colour.
bool BoundedEnds(const Sampler& sm, const Strip& st, double depth, double step,
                 const FinderParams& p, bool pictures = false, double texture = 0) {
  const cv::Point2d row_dir = Unit(st.b - st.a);
  // Outward normals of the neighbouring sides (their lines run along ea, eb).
  cv::Point2d oa(st.ea.y, -st.ea.x), ob(st.eb.y, -st.eb.x);
  if (oa.dot(row_dir) > 0) oa = -oa;
  if (ob.dot(row_dir) < 0) ob = -ob;
  // Colours at the ends are means of three points along the end, so that
  // the grain of a carpet or of wood does not pass for an edge.
  const auto mean3 = [&](double d, int e, double off, cv::Vec3f& v) {
    v = cv::Vec3f(0, 0, 0);
    for (int k = -1; k <= 1; ++k) {
      const cv::Point2d end_pt = e == 0 ? st.RowStart(d + 1.5 * k) : st.RowEnd(d + 1.5 * k);
      cv::Vec3f x;
      if (!sm.At(end_pt + (e == 0 ? oa : ob) * off, x)) return false;
      v += x / 3.0f;
    }
    return true;
  };
  constexpr int kEndSamples = 8;
  int ends_ok[2] = {0, 0}, ends_n[2] = {0, 0};
  for (int i = 0; i < kEndSamples; ++i) {
    const double d = depth * (0.2 + 0.6 * (i + 0.5) / kEndSamples);
    for (int e = 0; e < 2; ++e) {
      cv::Vec3f vin, vin2, vout;
      if (!mean3(d, e, -p.band_end_off, vin) || !mean3(d, e, -3 * p.band_end_off, vin2) ||
          !mean3(d, e, p.band_end_off, vout)) {
        continue;
      }
      // The band's colour just inside the end against further in.
      const bool steady = DeltaE(vin, vin2) < p.band_tol;
      if (pictures && !steady) continue;
      ++ends_n[e];
      ends_ok[e] += steady && DeltaE(vout, vin) >= step;
    }
  }
  if (texture > 0) {
    for (int e = 0; e < 2; ++e) {
      // Pictures reaching the end leave few samples of its colour there;
      // the texture is measured along all of it.
      if (EndTextured(sm, st, depth, e == 0 ? oa : ob, e, p, texture))
        ends_ok[e] = ends_n[e] = kEndSamples;
    }
  }
  // A hand or an object may cover one end.
  const int n_ends = ends_n[0] + ends_n[1];
  for (int e = 0; e < 2; ++e) {
    if (ends_n[e] < 4 || ends_ok[e] < p.band_end_least * ends_n[e]) return false;
  }
  return ends_ok[0] + ends_ok[1] >= p.band_ends * n_ends;
}

// What a band's rows show besides their colour: the share of them
// holding marks (under band_mark_share of the row in the band's colour:
// pictures printed on the band), and the median distance of a row's
// samples from the row's colour (how flat the band is).
struct BandLook {
  double marked = 0;
  double spread = 0;
};

// Depth of the band beyond one side, or 0 when the strip there is no band;
// `step` is the least colour step at its outer edge and at its ends, and
// `paper_de` the least difference of its colour from the paper's.
double BandDepth(const Sampler& sm, const Quad& q, int s, double step, double paper_de,
                 const FinderParams& p, BandLook* look = nullptr) {
  Strip st;
  if (!MakeStrip(q, s, st)) return 0;
  const int n = p.band_samples;
  // Depths relative to the shorter neighbouring side.
  const double across =
      std::min(cv::norm(q[s] - q[(s + 3) % 4]), cv::norm(q[(s + 1) % 4] - q[(s + 2) % 4]));
  const double max_depth = p.band_max_depth * across;
  const double min_depth = std::max(p.band_min_depth * across, 4.0);
  std::vector<cv::Vec3f> row, pool;
  // Paper just inside the side and the band's colour just outside it.
  for (double d = -p.band_paper_from; d >= -2 * p.band_paper_from; d -= 1) {
    Row(sm, st, d, n, row);
    pool.insert(pool.end(), row.begin(), row.end());
  }
  if (pool.size() < std::size_t(n)) return 0;
  const cv::Vec3f paper = MedianLab(pool);
  pool.clear();
  const double d0 = p.band_start;
  for (double d = d0; d < d0 + 3; d += 1) {
    Row(sm, st, d, n, row);
    if (row.size() < std::size_t(0.6 * n)) return 0;
    pool.insert(pool.end(), row.begin(), row.end());
  }
  const cv::Vec3f band = MedianLab(pool);
  const double band_paper = DeltaE(band, paper);
  if (band_paper < paper_de || ShareNear(pool, band, p.band_tol) < p.band_flat) {
    return 0;
  }
  // Row by row outwards: the share of each row in the band's colour and
  // the row's median colour.
  std::vector<double> share, row_spread;
  std::vector<cv::Vec3f> median;
  std::vector<double> dist;
  for (double d = d0; d <= max_depth + 8; d += 1) {
    Row(sm, st, d, n, row);
    if (row.size() < std::size_t(0.6 * n)) break;  // the strip runs out of the photo
    share.push_back(ShareNear(row, band, p.band_tol));
    median.push_back(MedianLab(row));
    dist.clear();
    for (const cv::Vec3f& v : row) dist.push_back(DeltaE(v, median.back()));
    std::nth_element(dist.begin(), dist.begin() + dist.size() / 2, dist.end());
    row_spread.push_back(dist[dist.size() / 2]);
  }
  // The median spread of rows [0, end): how flat the band is. With
  // `own_rows`, of its rows mostly in its colour only (all rows where none
  // is): large pictures covering most of a row make a flat band as uneven
  // as wood grain.
  const auto flatness = [&](int end, bool own_rows) {
    std::vector<double> sp;
    for (int i = 0; i < end; ++i) {
      if (!own_rows || share[i] >= p.band_keep) sp.push_back(row_spread[i]);
    }
    if (sp.empty()) sp.assign(row_spread.begin(), row_spread.begin() + end);
    if (sp.empty()) return 0.0;
    std::nth_element(sp.begin(), sp.begin() + sp.size() / 2, sp.end());
    return sp[sp.size() / 2];
  };
  const int nrows = static_cast<int>(share.size());
  // The first end of the band from row `from` on (see below), or -1.
  // With `ref`, also three rows in a row a step off that colour.
  const auto end_from = [&](int from, const cv::Vec3f* ref = nullptr) {
    for (int i = from; i + 2 < nrows; ++i) {
      if (share[i] < p.band_keep && share[i + 1] < p.band_keep && share[i + 2] < p.band_keep)
        return i;
      if (i >= from + 3 && DeltaE(median[i + 2], median[i - 3]) >= step) return i;
      if (ref && DeltaE(median[i], *ref) >= step && DeltaE(median[i + 1], *ref) >= step &&
          DeltaE(median[i + 2], *ref) >= step)
        return i;
    }
    return -1;
  };
  // Marks on rows [0, end): the share of rows under band_mark_share in the
  // band's colour.
  const auto marked_share = [&](int end) {
    int marked = 0;
    for (int i = 0; i < end; ++i) marked += share[i] < p.band_mark_share;
    return end > 0 ? double(marked) / end : 0;
  };
  // The depth of the band ending at row `end`, or 0 where it is no band.
  // `again` is the band's colour past pictures on it, where the end was
  // looked for there.
  const auto band_at = [&](int end, const cv::Vec3f* again = nullptr) -> double {
    const double depth = d0 + end;
    if (depth < min_depth || depth > max_depth) return 0;
    // Beyond the edge: ground, not band, within a few pixels (the edge of
    // a band seen in perspective is not quite parallel to the side): rows
    // mostly of another colour, or a row whose colour stepped away from
    // the band's colour next to the edge.
    const cv::Vec3f local = median[std::max(0, end - 3)];
    const int spread = static_cast<int>(std::max(4.0, p.band_edge_spread * depth));
    bool ground = false;
    for (int i = end + 1; i <= end + spread && i < nrows; ++i) {
      ground = ground || share[i] <= p.band_beyond || DeltaE(median[i], local) >= step ||
               (again && DeltaE(median[i], *again) >= step);
    }
    // A faint band is told by the pictures on it, which may reach its ends.
    const bool pictures = look != nullptr && p.band_end_pictures;
    // Past pictures, on a flat band far from the paper's colour (as a faint
    // band is taken below), the ends may be told by the ground's texture.
    const bool textured = again && p.band_texture > 0 && marked_share(end) >= p.band_marked &&
                          flatness(end, p.band_spread_own_rows) <= p.band_spread &&
                          band_paper >= p.band_faint_paper_de;
    if (!ground || !BoundedEnds(sm, st, depth, step, p, pictures, textured ? p.band_texture : 0))
      return 0;
    if (look) {
      look->marked = marked_share(end);
      look->spread = flatness(end, p.band_spread_own_rows);
    }
    return depth - 0.5;
  };
  // The band ends at the first of: three rows in a row mostly not its
  // colour (print on the band lowers the share only now and then), or a
  // sharp step of the row colour (ground close in colour to the band, seen
  // against a band whose shade drifts slowly under uneven light). The
  // first rows still hold some of the side's blurred step: the colour
  // steps are looked for from the sixth row on.
  const int first = end_from(3);
  if (first < 0) return 0;
  // A picture printed on a flat band ends it too, but the band's colour
  // comes back past it (three rows of its colour, within half a step of
  // it): the band's end is looked for past the picture, and the deepest
  // end that bounds a band kept (the next picture ends the band's colour
  // as its edge does); the first end where none does. The pattern of a
  // rug or a carpet comes back the same way, but is not flat: the band is
  // flat either before the picture or where its colour comes back (a
  // picture starting a few rows beyond the side leaves too few flat rows
  // before it to tell).
  int end = first;
  const bool flat_before = flatness(first, false) <= p.band_spread;
  const int pictures = flat_before || p.band_back_flat ? p.band_pictures : 0;
  // The band's colour is also that of the rows just before the picture:
  // the first rows beyond a side can still lie in its blurred step.
  const cv::Vec3f before =
      first >= 3 ? MedianLab({median[first - 3], median[first - 2], median[first - 1]}) : band;
  const auto back = [&](int i) {
    const bool colour = DeltaE(median[i], band) < 0.5 * step ||
                        (p.band_back_before && DeltaE(median[i], before) < 0.5 * step);
    return share[i] >= p.band_keep && colour && (flat_before || row_spread[i] <= p.band_spread);
  };
  double deepest = 0;
  for (int round = 0; round < pictures && end >= 0; ++round) {
    int k = end + 1;
    while (k + 2 < nrows && !(back(k) && back(k + 1) && back(k + 2))) ++k;
    if (k + 2 >= nrows || d0 + k > max_depth) break;
    // Past a picture the band's colour is the colour that came back: the
    // band ends where the rows leave it, however slowly they do.
    const cv::Vec3f again = MedianLab({median[k], median[k + 1], median[k + 2]});
    end = end_from(k, p.band_past_leave ? &again : nullptr);
    if (end < 0) break;
    const double depth = band_at(end, p.band_past_leave ? &again : nullptr);
    if (depth > 0 && !p.band_deepest) return depth;
    if (depth > 0) deepest = depth;
  }
  return deepest > 0 ? deepest : band_at(first);
}

// Share of a row's samples marked in the print map.
double RowPrint(const cv::Mat& print, const Strip& st, double d, int n) {
  const cv::Point2d p0 = st.RowStart(d), p1 = st.RowEnd(d);
  int marked = 0, inside = 0;
  for (int i = 0; i < n; ++i) {
    const cv::Point2d pt = p0 + (p1 - p0) * (0.1 + 0.8 * (i + 0.5) / n);
    if (!(pt.x > -0.5 && pt.x < print.cols - 0.5 && pt.y > -0.5 && pt.y < print.rows - 0.5)) {
      continue;
    }
    const int x = std::min(static_cast<int>(std::lround(pt.x)), print.cols - 1);
    const int y = std::min(static_cast<int>(std::lround(pt.y)), print.rows - 1);
    ++inside;
    marked += print.at<uchar>(y, x) != 0;
  }
  return inside ? double(marked) / inside : 0.0;
}

// The paper's colour inside a side: over rows band_paper_from to four times
// as far inside (a taller strip than for a band, as rows of print pass),
// or to `deep` pixels where that is further, the colour at quantile
// `share` of lightness. False where too few samples lie in the photo.
bool InsidePaper(const Sampler& sm, const Strip& st, int n, const FinderParams& p, double share,
                 cv::Vec3f& paper, double deep = 0) {
  std::vector<cv::Vec3f> row, pool;
  for (double d = -p.band_paper_from; d >= -std::max(4 * p.band_paper_from, deep); d -= 1) {
    Row(sm, st, d, n, row);
    pool.insert(pool.end(), row.begin(), row.end());
  }
  if (pool.size() < std::size_t(n)) return false;
  const auto at = pool.begin() + static_cast<std::ptrdiff_t>(pool.size() * share);
  std::nth_element(pool.begin(), at, pool.end(),
                   [](const cv::Vec3f& x, const cv::Vec3f& y) { return x[0] < y[0]; });
  paper = *at;
  return true;
}

// How far the page runs on beyond side s of the quad with print on it, or
// 0 when the print does not run on there.
double PrintDepth(const Sampler& sm, const cv::Mat& print, const Quad& q, int s,
                  const FinderParams& p) {
  Strip st;
  if (!MakeStrip(q, s, st)) return 0;
  const int n = 2 * p.band_samples;
  const double across =
      std::min(cv::norm(q[s] - q[(s + 3) % 4]), cv::norm(q[(s + 1) % 4] - q[(s + 2) % 4]));
  std::vector<cv::Vec3f> row;
  cv::Vec3f paper;
  // The paper is the bright part of these rows: the colour at the upper
  // quartile of lightness.
  if (!InsidePaper(sm, st, n, p, 0.75, paper)) return 0;
  // Print just beyond the side: a line of text cut off.
  double near = 0;
  for (double d = 2; d <= p.print_near * across; d += 1)
    near = std::max(near, RowPrint(print, st, d, n));
  if (near < p.print_cut) return 0;
  // Outwards over rows of the paper's colour while print recurs within
  // the gap. The page ends at eight rows in a row off the paper's colour
  // (a ruled line crossed is mostly print, not off the paper), or, where
  // the ground is as white as the paper, at the first lasting step of the
  // row colour between the last print and the end of the gap (a fold or a
  // crease on the way steps too, but print goes on past it).
  const double gap = p.print_gap * across;
  // Rows blurred next to a line of print can be off the paper's colour
  // without being marked: only a longer run of such rows is the ground.
  constexpr int kOffRows = 8;
  double last_print = 0;
  int off = 0;
  std::vector<cv::Vec3f> median;  // median[i]: the row at depth i + 2
  for (double d = 2;; d += 1) {
    if (!(d <= p.print_max_depth * across)) return 0;
    Row(sm, st, d, n, row);
    if (row.size() < std::size_t(0.6 * n)) return 0;  // runs out of the photo
    median.push_back(MedianLab(row));
    const double marked = RowPrint(print, st, d, n);
    const bool paper_like = marked >= 0.5 || DeltaE(median.back(), paper) < p.print_paper_de;
    off = paper_like ? 0 : off + 1;
    if (off == kOffRows) {
      const double edge = d - kOffRows + 0.5;
      const bool moved = edge > last_print && edge >= p.print_min_move;
      return moved && BoundedEnds(sm, st, edge, p.print_end_de, p) ? edge : 0;
    }
    if (paper_like && marked >= p.print_row) last_print = d;
    if (d - last_print > gap) break;
  }
  const int last = static_cast<int>(median.size()) - 1;
  // median[i - 3] and median[i + 1] lie at depths i - 1 and i + 3; the
  // search starts a few rows past the last print, clear of its blur.
  for (int i = std::max(3, static_cast<int>(last_print) + 1); i + 3 <= last; ++i) {
    if (DeltaE(median[i + 1], median[i - 3]) >= p.print_edge_de &&
        DeltaE(median[i + 3], median[i - 3]) >= p.print_edge_de) {
      const double edge = i + 1;
      const bool moved = edge >= p.print_min_move;
      return moved && BoundedEnds(sm, st, edge, p.print_end_de, p) ? edge : 0;
    }
  }
  return 0;
}

// The quad with each side in turn moved out by depth(quad, side) along its
// neighbouring sides' lines, where that is more than 0 and the quad stays
// convex.
template <typename DepthFn>
Quad MoveSidesOut(const Quad& q, DepthFn depth_of) {
  Quad cur = q;
  for (int s = 0; s < 4; ++s) {
    const double depth = depth_of(cur, s);
    if (depth <= 0) continue;
    Strip st;
    if (!MakeStrip(cur, s, st)) continue;
    Quad next = cur;
    next[s] = st.RowStart(depth);
    next[(s + 1) % 4] = st.RowEnd(depth);
    if (IsConvex(next)) cur = next;
  }
  return cur;
}

// Depth of the first lasting step of the row colour beyond side s, searched
// up to reach times the shorter neighbouring side; 0 where there is none.
// The margin of a page beyond its print ends at its own side, however faint
// the step to the surface there.
double FaintEdgeDepth(const Sampler& sm, const Quad& q, int s, const FinderParams& p) {
  Strip st;
  if (!MakeStrip(q, s, st)) return 0;
  const int n = 2 * p.band_samples;
  const double across =
      std::min(cv::norm(q[s] - q[(s + 3) % 4]), cv::norm(q[(s + 1) % 4] - q[(s + 2) % 4]));
  std::vector<cv::Vec3f> row;
  std::vector<cv::Vec3f> median;  // median[i]: the row at depth i + 1
  for (double d = 1; d <= p.page_reach * across; d += 1) {
    Row(sm, st, d, n, row);
    if (row.size() < std::size_t(0.6 * n)) break;
    median.push_back(MedianLab(row));
  }
  const int rows = static_cast<int>(median.size());
  // The first rows can still lie in the blur of the print the side was
  // drawn along; the paper starts where the row colour has settled (two
  // steps in a row below page_settle_de), and the search for the step
  // down to the surface starts there.
  int settled = 0;
  while (settled + 2 < rows &&
         !(DeltaE(median[settled], median[settled + 1]) < p.page_settle_de &&
           DeltaE(median[settled + 1], median[settled + 2]) < p.page_settle_de))
    ++settled;
  for (int i = settled + 2; i + 4 < rows; ++i) {
    if (DeltaE(median[i + 2], median[i - 2]) >= p.page_edge_de &&
        DeltaE(median[i + 4], median[i - 2]) >= p.page_edge_de) {
      return i + 1.5;
    }
  }
  return 0;
}

// Depth of the page's own faint side beyond side s of a winner drawn
// along the page's print: print in the rows just inside the side, the
// rows beyond it of the paper's colour up to a lasting step (as
// FaintEdgeDepth finds it), and off the paper's colour past it. 0 where
// any of these fails, so a side on the page's edge stays: beyond it lies
// the surface at once, and no second step follows on an even surface.
double MarginDepth(const Sampler& sm, const cv::Mat& print, const Quad& q, int s,
                   const FinderParams& p) {
  Strip st;
  if (!MakeStrip(q, s, st)) return 0;
  const int n = 2 * p.band_samples;
  // Print along the side: margin_print of a row within margin_print_rows
  // inside it marked.
  double near = 0;
  for (double d = -1; d >= -p.margin_print_rows; d -= 1)
    near = std::max(near, RowPrint(print, st, d, n));
  if (near < p.margin_print) return 0;
  // The paper: the colour at the ninth decile of lightness inside (print
  // as dense as a receipt's darkens the upper quartile).
  cv::Vec3f paper;
  if (!InsidePaper(sm, st, n, p, 0.9, paper)) return 0;
  std::vector<cv::Vec3f> row;
  const double depth = FaintEdgeDepth(sm, q, s, p);
  if (depth < 4) return 0;
  Row(sm, st, depth - 3, n, row);
  if (row.empty()) return 0;
  const cv::Vec3f margin = MedianLab(row);
  // Columns of figures packed along a receipt's side darken even that
  // decile below the margin's white; the paper deeper inside (up to
  // margin_paper_deep of the shorter neighbouring side: across the page)
  // is taken where the margin matches it better. Not it alone: on a
  // folded letter the paper deeper in may lie on a facet facing the light.
  if (p.margin_paper_deep > 0) {
    const double across =
        std::min(cv::norm(q[s] - q[(s + 3) % 4]), cv::norm(q[(s + 1) % 4] - q[(s + 2) % 4]));
    cv::Vec3f deep;
    if (InsidePaper(sm, st, n, p, 0.9, deep, p.margin_paper_deep * across) &&
        DeltaE(margin, deep) < DeltaE(margin, paper))
      paper = deep;
  }
  if (DeltaE(margin, paper) >= p.margin_paper_de) return 0;
  Row(sm, st, depth + 3, n, row);
  if (row.empty() || DeltaE(MedianLab(row), paper) < p.page_edge_de) return 0;
  return depth;
}

}  // namespace

Quad PushToFaintEdges(const Quad& q, const Features& f, const FinderParams& p) {
  const Sampler sm{f.labf};
  return MoveSidesOut(q, [&](const Quad& cur, int s) { return FaintEdgeDepth(sm, cur, s, p); });
}

Quad ExtendOverPrint(const Quad& q, const Features& f, const cv::Mat& print,
                     const FinderParams& p) {
  const Sampler sm{f.labf};
  return MoveSidesOut(q, [&](const Quad& cur, int s) { return PrintDepth(sm, print, cur, s, p); });
}

Quad PushMargins(const Quad& q, const Features& f, const cv::Mat& print, const FinderParams& p) {
  const Sampler sm{f.labf};
  return MoveSidesOut(q, [&](const Quad& cur, int s) { return MarginDepth(sm, print, cur, s, p); });
}

Quad ExtendBands(const Quad& q, const Features& f, const FinderParams& p) {
  const Sampler sm{f.labf};
  return MoveSidesOut(q, [&](const Quad& cur, int s) {
    const double depth = BandDepth(sm, cur, s, p.band_step, p.band_paper_de, p);
    if (depth > 0 || !(p.band_faint_step > 0)) return depth;
    // A band of nearly the ground's colour steps to the ground faintly: it
    // is taken where pictures are printed on it and it is flatter than the
    // ground (wood grain or a carpet's pile steps faintly everywhere). Its
    // colour is far from the paper's: a sheet of paper under the page, ruled
    // or printed, steps faintly to the ground too, and its lines pass for
    // pictures.
    BandLook look;
    const double paper_de = std::max(p.band_paper_de, p.band_faint_paper_de);
    const double faint = BandDepth(sm, cur, s, p.band_faint_step, paper_de, p, &look);
    return faint > 0 && look.marked >= p.band_marked && look.spread <= p.band_spread ? faint : 0.0;
  });
}

}  // namespace rectilux::find::detail
