// A page filling the whole photo: paper reaching every frame edge, and the
// best outline only something printed on it (a block of print, a box, a
// code), with more print on the same paper well away from it.
#include <algorithm>
#include <cmath>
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

template <class Pred>
double Share(const std::vector<GridPoint>& v, Pred pred) {
  if (v.empty()) return 0.0;
  return double(std::count_if(v.begin(), v.end(), pred)) / v.size();
}

}  // namespace

FillStats MeasureFill(const Features& f, const cv::Mat& marks, const Quad& q,
                      const FinderParams& p) {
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
  std::vector<cv::Point2f> outline;
  for (const cv::Point2d& c : q) outline.emplace_back(c);
  std::vector<GridPoint> in, out;
  int n_far = 0, far_dense = 0;
  cv::Mat bare(kGrid, kGrid, CV_8U), outside(kGrid, kGrid, CV_8U, cv::Scalar(0));
  for (int i = 0; i < kGrid; ++i) {
    for (int k = 0; k < kGrid; ++k) {
      const cv::Point2d pt((k + 0.5) * w / kGrid, (i + 0.5) * h / kGrid);
      const GridPoint g = at(pt);
      bare.at<uchar>(i, k) = g.dense ? 0 : 255;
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
  st.out_share = double(out.size()) / (kGrid * kGrid);
  st.in_dense = Share(in, [](const GridPoint& g) { return g.dense; });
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
        ++ring_n;
        ring_near += dist.at<float>(i, k) <= p.fill_reach * kGrid;
      }
    }
    st.ring_cover = double(ring_near) / ring_n;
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
  st.ring_min = 1;
  for (int s = 0; s < 4; ++s) {
    std::vector<GridPoint> ring;
    for (int k = 0; k < kGrid; ++k) {
      const double t = (k + 0.5) / kGrid;
      const cv::Point2d pt = s == 0   ? cv::Point2d(t * w, kDepth * h)
                             : s == 1 ? cv::Point2d((1 - kDepth) * w, t * h)
                             : s == 2 ? cv::Point2d(t * w, (1 - kDepth) * h)
                                      : cv::Point2d(kDepth * w, t * h);
      ring.push_back(at(pt));
    }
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

}  // namespace rectilux::find::detail
