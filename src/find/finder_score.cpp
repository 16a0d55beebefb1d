// Scoring of page hypotheses on image A by the evidence along their sides.
#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/core/utility.hpp>

#include "find/finder_internal.h"

namespace rectilux::find::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Nearest-pixel lookup (rounded half to even) that also says whether the
// point lies inside the image.
struct Lookup {
  int w, h;
  bool At(const cv::Point2d& pt, int& x, int& y) const {
    const double rx = RoundEven(pt.x), ry = RoundEven(pt.y);
    const bool inside = rx >= 0 && rx < w && ry >= 0 && ry < h;
    x = std::isfinite(rx) ? static_cast<int>(std::clamp(rx, 0.0, double(w - 1))) : 0;
    y = std::isfinite(ry) ? static_cast<int>(std::clamp(ry, 0.0, double(h - 1))) : 0;
    return inside;
  }
};

// Gradient at a point (0 outside the image) and its float magnitude plus a
// small constant, as the ratio tests need it.
struct Grad {
  double vx = 0, vy = 0;
  double g = 1e-6;
};
Grad GradAt(const cv::Mat& gx, const cv::Mat& gy, const Lookup& lk, const cv::Point2d& pt) {
  int x, y;
  Grad r;
  if (lk.At(pt, x, y)) {
    const float fx = gx.at<float>(y, x), fy = gy.at<float>(y, x);
    r.vx = fx;
    r.vy = fy;
    r.g = double(std::hypot(fx, fy) + 1e-6f);
  } else {
    r.g = double(0.0f + 1e-6f);
  }
  return r;
}

// Median of the finite values (mean of the two middle ones); NaN when none.
double NanMedian(std::vector<double>& v) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  const std::size_t n = v.size();
  std::nth_element(v.begin(), v.begin() + n / 2, v.end());
  const double hi = v[n / 2];
  if (n % 2 == 1) return hi;
  const double lo = *std::max_element(v.begin(), v.begin() + n / 2);
  return lo + (hi - lo) * 0.5;
}

}  // namespace

bool OnFrameEdge(const cv::Point2d& a, const cv::Point2d& b, int w, int h) {
  constexpr double kTol = 1.5;  // pixels
  auto near = [](double v, double edge) { return std::abs(v - edge) <= kTol; };
  return (near(a.x, 0) && near(b.x, 0)) || (near(a.x, w - 1) && near(b.x, w - 1)) ||
         (near(a.y, 0) && near(b.y, 0)) || (near(a.y, h - 1) && near(b.y, h - 1));
}

namespace {

// One side of a clockwise quad: from p0 to p1, unit direction u, inward
// normal n, length len.
struct Side {
  cv::Point2d p0, p1, u, n;
  double len = 0;
};

// Samples of one side's continuation past one of its ends.
struct Continuation {
  std::vector<double> same, opp, inside_l;  // same / opposite step; L inside (-1: outside image)
  std::vector<cv::Vec3f> outside;           // Lab outside (L = -1000: outside image)
  double score = 0;                         // mean same-polarity step
};

// What the steps below measure on one side.
struct SideEvidence {
  Side side;
  double polarity = 1;               // +1 or -1: sign of the page's step across the side
  double end_edge[2] = {0, 0};       // edge support near the start (0) and the end (1)
  Continuation cont[2];              // past the end (0) and back past the start (1)
  double out_median[3] = {0, 0, 0};  // median outside colour (Lab)
  int out_valid = 0;                 // outside samples inside the image
};

// Working state shared by the steps of one scoring pass.
struct ScoreContext {
  const Features& f;
  const MergedLines& lines;
  const FinderParams& p;
  Lookup lk;
  std::vector<double> t;  // sample positions along a side, 0..1
  double cos_cov;
};

std::array<Side, 4> SidesOf(const Quad& q) {
  std::array<Side, 4> sides;
  for (int s = 0; s < 4; ++s) {
    Side& sd = sides[s];
    sd.p0 = q[s];
    sd.p1 = q[(s + 1) % 4];
    const cv::Point2d D = sd.p1 - sd.p0;
    sd.len = std::hypot(D.x, D.y);
    const double l = std::max(sd.len, 1e-6);
    sd.u = cv::Point2d(D.x / l, D.y / l);
    sd.n = cv::Point2d(-sd.u.y, sd.u.x);  // inward normal (clockwise quad)
  }
  return sides;
}

double Sign(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

// Edge support: the best aligned gradient within +-edge_reach pixels across
// the side at each sample, the side's polarity (a page side is one step of
// constant polarity; text and texture crossed by a wrong side have random
// polarity) and the mean support of that polarity, scaled down where the
// side runs out of the frame.
double EdgeSupport(const ScoreContext& c, const std::vector<cv::Point2d>& S, const Side& sd,
                   double frac_w, double nin, double& polarity, double (&ends)[2]) {
  const int ns = static_cast<int>(S.size());
  std::vector<double> best(ns, 0.0), bsig(ns, 0.0);
  for (int o = -c.p.edge_reach; o <= c.p.edge_reach; ++o) {
    for (int i = 0; i < ns; ++i) {
      for (int field = 0; field < (c.f.nx.empty() ? 1 : 2); ++field) {
        // The grey image's gradient and, before light coloured or dark
        // grey ground, the neutral grey image's.
        const cv::Point2d at = S[i] + sd.n * double(o);
        const Grad gr =
            field == 0 ? GradAt(c.f.gx, c.f.gy, c.lk, at) : GradAt(c.f.nx, c.f.ny, c.lk, at);
        const double sp = gr.vx * sd.n.x + gr.vy * sd.n.y;
        double a = std::abs(sp);
        if (!(a / gr.g > c.p.coh)) a = 0;
        if (a > best[i]) {
          bsig[i] = sp;
          best[i] = a;
        }
      }
    }
  }
  double pol_sum = 0;
  for (int i = 0; i < ns; ++i) pol_sum += Sign(bsig[i]) * std::clamp(best[i] / c.p.g_sat, 0.0, 1.0);
  polarity = pol_sum > 0 ? 1.0 : (pol_sum < 0 ? -1.0 : 1.0);
  double edge = 0;
  for (int i = 0; i < ns; ++i) {
    if (Sign(bsig[i]) == polarity) edge += std::clamp(best[i] / c.p.g_sat, 0.0, 1.0);
  }
  // The same support over the samples of each end of the side (a quarter
  // of them); samples outside the image have none.
  const int n_end = std::max(1, ns / 4);
  for (int e = 0; e < 2; ++e) {
    double sum = 0;
    for (int k = 0; k < n_end; ++k) {
      const int i = e == 0 ? k : ns - 1 - k;
      if (Sign(bsig[i]) == polarity) sum += std::clamp(best[i] / c.p.g_sat, 0.0, 1.0);
    }
    ends[e] = sum / n_end;
  }
  return edge / nin * frac_w;
}

// Continuation: a true side ends at its corners; an aligned step of the
// same polarity running on past a corner marks a false corner. The steps of
// the opposite polarity and the colours beside the continuation are kept
// for the dark-band rule (DarkBandContinuation).
Continuation Continue(const ScoreContext& c, const Side& sd, double polarity, int end) {
  const FinderParams& p = c.p;
  const int m = p.cont_samples;
  Continuation ct;
  ct.same.resize(m);
  ct.opp.resize(m);
  ct.inside_l.resize(m);
  ct.outside.resize(m);
  const double ext_len = std::max(p.cont_len * sd.len, p.cont_len_min);
  const double sgn = end == 0 ? 1.0 : -1.0;
  const cv::Point2d base = end == 0 ? sd.p1 : sd.p0;
  double sum = 0;
  for (int i = 0; i < m; ++i) {
    const double te = (i + 0.5) / m;
    const cv::Point2d at = base + (sd.u * sgn) * (p.cont_gap + te * ext_len);
    double bx = 0, bo = 0;
    for (int o = -p.cont_reach; o <= p.cont_reach; ++o) {
      const Grad gr = GradAt(c.f.gx, c.f.gy, c.lk, at + sd.n * double(o));
      const double sp = (gr.vx * sd.n.x + gr.vy * sd.n.y) * polarity;
      bx = std::max(bx, sp / gr.g > p.cont_coh ? sp : 0.0);
      bo = std::max(bo, -sp / gr.g > p.cont_coh ? -sp : 0.0);
    }
    sum += std::clamp(bx / p.g_sat, 0.0, 1.0);
    ct.opp[i] = std::clamp(bo / p.g_sat, 0.0, 1.0);
    int x, y, xo, yo;
    ct.inside_l[i] = c.lk.At(at + sd.n * p.band, x, y) ? c.f.labf.at<cv::Vec3f>(y, x)[0] : -1.0;
    ct.outside[i] = c.lk.At(at - sd.n * p.band, xo, yo) ? c.f.labf.at<cv::Vec3f>(yo, xo)
                                                        : cv::Vec3f(-1000, 0, 0);
    ct.same[i] = std::clamp(bx / p.g_sat, 0.0, 1.0);
  }
  ct.score = sum / m;
  return ct;
}

// Colour contrast of the bands band pixels inside and outside the side,
// and the share of samples whose inside is brighter.
double BandContrast(const ScoreContext& c, const std::vector<cv::Point2d>& S, const Side& sd,
                    double frac_w, double nin, double& brighter) {
  const int ns = static_cast<int>(S.size());
  double contrast = 0;
  int bright = 0;
  for (int i = 0; i < ns; ++i) {
    int x1, y1, x2, y2;
    const bool in1 = c.lk.At(S[i] + sd.n * c.p.band, x1, y1);
    const bool in2 = c.lk.At(S[i] - sd.n * c.p.band, x2, y2);
    if (!(in1 && in2)) continue;
    const cv::Vec3f a = c.f.labf.at<cv::Vec3f>(y1, x1), b = c.f.labf.at<cv::Vec3f>(y2, x2);
    const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    const float dE = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
    contrast += std::clamp(double(dE / float(c.p.de_sat)), 0.0, 1.0);
    // A sheet held up before a window or a lamp is darker than the light
    // behind it: an outside near white counts as the page being brighter.
    // Before light coloured ground, a white page is brighter in the
    // neutral grey image; before dark grey ground, a coloured one.
    const bool neutral_brighter =
        !c.f.neutral.empty() &&
        c.f.neutral.at<float>(y1, x1) - c.f.neutral.at<float>(y2, x2) > c.p.bright_step;
    if (d0 > c.p.bright_step || b[0] >= c.p.glare_l || neutral_brighter) ++bright;
  }
  brighter = double(bright) / ns;
  return contrast / nin * frac_w;
}

// Lab samples at the given multiples of the band offset along the side,
// inside (sign +1) or outside (sign -1), appended per channel.
void SampleBands(const ScoreContext& c, const std::vector<cv::Point2d>& S, const Side& sd,
                 std::initializer_list<double> dists, double sign, std::vector<double> (&ch)[3]) {
  for (double dist : dists) {
    for (const cv::Point2d& pt : S) {
      int x, y;
      if (!c.lk.At(pt + sd.n * (sign * dist), x, y)) continue;
      const cv::Vec3f v = c.f.labf.at<cv::Vec3f>(y, x);
      for (int k = 0; k < 3; ++k) ch[k].push_back(v[k]);
    }
  }
}

// Coverage of the side by the merged line most collinear with it.
double LineCoverage(const ScoreContext& c, const Side& sd) {
  const MergedLines& lines = c.lines;
  double cov = 0;
  for (std::size_t k = 0; k < lines.n_quad; ++k) {
    const cv::Point2d& ln = lines.n[k];
    const double cosang = std::abs(sd.n.x * ln.x + sd.n.y * ln.y);
    const double d0 = std::abs(sd.p0.x * ln.x + sd.p0.y * ln.y - lines.r[k]);
    const double d1 = std::abs(sd.p1.x * ln.x + sd.p1.y * ln.y - lines.r[k]);
    if (!(cosang > c.cos_cov && std::max(d0, d1) < c.p.cov_dist)) continue;
    const cv::Point2d& lu = lines.u[k];
    const double t0 = sd.p0.x * lu.x + sd.p0.y * lu.y;
    const double t1 = sd.p1.x * lu.x + sd.p1.y * lu.y;
    const double cv_ = lines.Covered(k, std::min(t0, t1), std::max(t0, t1)) / std::max(sd.len, 1.0);
    cov = std::max(cov, cv_);
  }
  return std::clamp(cov, 0.0, 1.0);
}

// A step of the opposite polarity past a corner counts as a continuation
// too where the inside beyond the corner is very dark and the outside is
// still the side's outside colour: a band printed on the page, not another
// object beside it. The side of the white part of a page with a dark band
// printed to its edge runs on along the band.
double DarkBandContinuation(const FinderParams& p, const SideEvidence& ev, int end,
                            const double (&paper)[3]) {
  const Continuation& ct = ev.cont[end];
  double sum = 0;
  for (int i = 0; i < p.cont_samples; ++i) {
    const cv::Vec3f& o = ct.outside[i];
    const double d0 = o[0] - ev.out_median[0], d1 = o[1] - ev.out_median[1],
                 d2 = o[2] - ev.out_median[2];
    const bool same_out = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2) < p.far_sat;
    const bool dark =
        same_out && ct.inside_l[i] >= 0 && ct.inside_l[i] < paper[0] - p.dark_cont_step;
    sum += std::max(ct.same[i], dark ? ct.opp[i] : 0.0);
  }
  return sum / p.cont_samples;
}

// Share of the samples in a strip just inside a side (from paper_near
// band offsets to frame_paper_depth of them) whose colour is the paper's
// (`paper`, Lab): the chroma within frame_paper_de of it and the lightness
// no more than frame_paper_dl below it (frame_shade_dl where the strip
// holds print: a deep shadow across the page). A page under uneven light
// is often much lighter at one end, so lighter samples count, but for a
// light (frame_light or more, and lighter than the paper's lit part,
// `lit`): a window or a lamp behind a held sheet. Print on the paper
// (f.print) counts as paper.
double PaperReaches(const ScoreContext& c, const Side& sd, const cv::Vec3f& paper, double lit) {
  const FinderParams& p = c.p;
  struct Sample {
    cv::Vec3f lab;
    bool on_print;
  };
  std::vector<Sample> strip;
  int printed = 0;
  for (double dist : {p.paper_near * p.band, p.paper_far * p.band,
                      0.5 * p.frame_paper_depth * p.band, p.frame_paper_depth * p.band}) {
    for (double t : c.t) {
      int x, y;
      if (!c.lk.At(sd.p0 + (sd.p1 - sd.p0) * t + sd.n * dist, x, y)) continue;
      const bool on_print = !c.f.print.empty() && c.f.print.at<uchar>(y, x) != 0;
      strip.push_back({c.f.labf.at<cv::Vec3f>(y, x), on_print});
      printed += on_print;
    }
  }
  if (strip.empty()) return 0.0;
  // Print in the strip: the page runs on there, and a darker strip is a
  // shadow on it (a grey wall or window frame at the frame edge is bare).
  const double n = static_cast<double>(strip.size());
  const double dl = p.frame_shade_print > 0 && printed >= p.frame_shade_print * n
                        ? std::max(p.frame_paper_dl, p.frame_shade_dl)
                        : p.frame_paper_dl;
  int near = 0;
  for (const Sample& sm : strip)
    near += LooksLikePaper(sm.lab, sm.on_print, paper, lit, p.frame_light, p, dl);
  return near / n;
}

// Share of a grid of points inside the quad of the sides `ev` that fall on
// print (f.print).
double PrintInside(const ScoreContext& c, const SideEvidence (&ev)[4]) {
  constexpr int kGrid = 24;
  int n = 0, marked = 0;
  for (int i = 0; i < kGrid; ++i) {
    const double u = (i + 0.5) / kGrid;
    // From a point of the first side to the point across on the third.
    const cv::Point2d a = ev[0].side.p0 + (ev[0].side.p1 - ev[0].side.p0) * u;
    const cv::Point2d b = ev[2].side.p1 + (ev[2].side.p0 - ev[2].side.p1) * u;
    for (int k = 0; k < kGrid; ++k) {
      int x, y;
      if (!c.lk.At(a + (b - a) * ((k + 0.5) / kGrid), x, y)) continue;
      ++n;
      marked += c.f.print.at<uchar>(y, x) != 0;
    }
  }
  return n > 0 ? double(marked) / n : 0.0;
}

// A page cut by the frame: its side along the frame edge shows no step and
// has no outside. With frame_credit, a single such side takes frame_w times
// the quality of the weakest other side, and its brightness. Otherwise one
// or two such sides take frame_cut_w of it where the page reaches each of
// them (see FinderParams::frame_cut_w); below 1, a sheet cut by the frame
// stays behind a whole page. `inner` holds the Lab samples just inside
// each side (SampleBands); `credited` marks the sides that took it.
void FrameCredit(const ScoreContext& c, const SideEvidence (&ev)[4],
                 const std::vector<cv::Vec3f> (&inner)[4], double (&quality)[4],
                 double (&brighter)[4], std::array<bool, 4>& credited) {
  const FinderParams& p = c.p;
  bool on[4];
  int n_on_frame = 0;
  for (int s = 0; s < 4; ++s) {
    on[s] = OnFrameEdge(ev[s].side.p0, ev[s].side.p1, c.lk.w, c.lk.h);
    n_on_frame += on[s];
  }
  if (n_on_frame == 0 || n_on_frame > (p.frame_credit ? 1 : 2)) return;
  double qmin = 1e9, bmin = 1e9;
  for (int s = 0; s < 4; ++s) {
    if (on[s]) continue;
    qmin = std::min(qmin, quality[s]);
    bmin = std::min(bmin, brighter[s]);
  }
  if (!p.frame_credit) {
    // The page's own sides run on into the frame edge: each side meeting
    // a side along the frame is supported near that end. Where they meet
    // outside the photo (the page's corner is out of it too) the side
    // leaves the photo across another edge, and shows nothing there.
    const auto runs_out = [&](const cv::Point2d& q, int side) {
      return p.frame_run_seen > 0 && quality[side] >= p.frame_run_seen &&
             !(q.x >= 0 && q.y >= 0 && q.x <= c.lk.w - 1 && q.y <= c.lk.h - 1);
    };
    for (int s = 0; s < 4; ++s) {
      const int before = (s + 3) % 4, after = (s + 1) % 4;
      if (on[s] && ((!on[before] && ev[before].end_edge[1] < p.frame_run_in &&
                     !runs_out(ev[s].side.p0, before)) ||
                    (!on[after] && ev[after].end_edge[0] < p.frame_run_in &&
                     !runs_out(ev[s].side.p1, after))))
        return;
    }
    std::vector<cv::Vec3f> own;
    for (int s = 0; s < 4; ++s) {
      if (!on[s]) own.insert(own.end(), inner[s].begin(), inner[s].end());
    }
    if (own.empty()) return;
    // The paper's colour as the page's own sides see it, and the
    // lightness of its lit part (the upper quartile, 5 levels added).
    const cv::Vec3f paper = MedianLab(own);
    const double lit = LitLightness(own);
    // Paper is nearly neutral (skin, a coloured floor or a table top
    // reaching the frame is not); paper as light as a window behind a held
    // sheet shows print where it is a page.
    if (std::hypot(paper[1] - 128.0, paper[2] - 128.0) > p.frame_paper_chroma) return;
    if (paper[0] >= p.frame_paper_max &&
        (c.f.print.empty() || PrintInside(c, ev) < p.frame_bright_print))
      return;
    for (int s = 0; s < 4; ++s) {
      if (on[s] && PaperReaches(c, ev[s].side, paper, lit) < p.frame_paper_share) return;
    }
  }
  const double share = p.frame_credit ? p.frame_w : p.frame_cut_w;
  for (int s = 0; s < 4; ++s) {
    if (!on[s]) continue;
    quality[s] = share * qmin;
    brighter[s] = bmin;
    credited[s] = true;
  }
}

// Angle plausibility: interior angles near 90 degrees are free, sharper
// ones cost.
double AngleTerm(const FinderParams& p, const std::array<Side, 4>& sides) {
  double max_cos = 0;
  for (int s = 0; s < 4; ++s) {
    const cv::Point2d& a = sides[s].u;
    const cv::Point2d& b = sides[(s + 3) % 4].u;
    max_cos = std::max(max_cos, std::abs(-(a.x * b.x + a.y * b.y)));
  }
  return std::clamp(1 - std::max(max_cos - p.angle_free, 0.0) * p.angle_slope, p.angle_floor, 1.0);
}

ScoreTerms ScoreOne(const ScoreContext& c, const Quad& Q, std::vector<cv::Point2d>& S,
                    std::vector<double> (&paper_ch)[3], std::vector<double> (&out_ch)[3],
                    std::vector<cv::Vec3f> (&inner)[4]) {
  const FinderParams& p = c.p;
  const int w = c.lk.w, h = c.lk.h;
  const int ns = static_cast<int>(c.t.size());
  ScoreTerms st;
  const std::array<Side, 4> sides = SidesOf(Q);
  SideEvidence ev[4];
  double brighter[4];
  for (int k = 0; k < 3; ++k) paper_ch[k].clear();
  for (int s = 0; s < 4; ++s) {
    const Side& sd = sides[s];
    ev[s].side = sd;
    const cv::Point2d D = sd.p1 - sd.p0;
    for (int i = 0; i < ns; ++i) S[i] = sd.p0 + D * c.t[i];
    // Samples inside the frame (a page may be cut by the border).
    int inb_count = 0;
    for (int i = 0; i < ns; ++i) {
      if (S[i].x >= 0 && S[i].x < w && S[i].y >= 0 && S[i].y < h) ++inb_count;
    }
    const double nin = std::max(inb_count, 1);
    const double frac_w = std::clamp((double(inb_count) / ns) / p.inside_full, 0.0, 1.0);
    st.edge[s] = EdgeSupport(c, S, sd, frac_w, nin, ev[s].polarity, ev[s].end_edge);
    for (int e = 0; e < 2; ++e) ev[s].cont[e] = Continue(c, sd, ev[s].polarity, e);
    st.contrast[s] = BandContrast(c, S, sd, frac_w, nin, brighter[s]);
    st.brighter[s] = brighter[s];
    // Paper colour: bands 1x and 2.5x the band offset inside; outside
    // colour: a pixel beyond the band and 2.5x the band offset outside.
    const std::size_t first = paper_ch[0].size();
    SampleBands(c, S, sd, {p.paper_near * p.band, p.paper_far * p.band}, 1.0, paper_ch);
    inner[s].clear();
    for (std::size_t i = first; i < paper_ch[0].size(); ++i) {
      inner[s].emplace_back(float(paper_ch[0][i]), float(paper_ch[1][i]), float(paper_ch[2][i]));
    }
    for (int k = 0; k < 3; ++k) out_ch[k].clear();
    SampleBands(c, S, sd, {p.band + p.out_gap, p.paper_far * p.band}, -1.0, out_ch);
    ev[s].out_valid = static_cast<int>(out_ch[0].size());
    for (int k = 0; k < 3; ++k) ev[s].out_median[k] = NanMedian(out_ch[k]);
    st.cov[s] = p.cov_w > 0 ? LineCoverage(c, sd) : 0.0;
  }

  // "Far" test: is the outside of each side a different colour from the
  // paper? A line within the page has paper on both sides.
  double paper[3];
  for (int k = 0; k < 3; ++k) {
    paper[k] = NanMedian(paper_ch[k]);
    if (!std::isfinite(paper[k])) paper[k] = 0;
  }
  if (p.dark_cont_step > 0) {
    for (int s = 0; s < 4; ++s) {
      for (int e = 0; e < 2; ++e) ev[s].cont[e].score = DarkBandContinuation(p, ev[s], e, paper);
    }
  }
  const double side_w = p.w_edge + p.w_con + p.cov_w;
  double quality[4];
  for (int s = 0; s < 4; ++s) {
    double far = 0;
    if (ev[s].out_valid >= p.out_min_samples) {
      double sq = 0;
      for (int k = 0; k < 3; ++k) {
        sq += (ev[s].out_median[k] - paper[k]) * (ev[s].out_median[k] - paper[k]);
      }
      far = std::clamp(std::sqrt(sq) / p.far_sat, 0.0, 1.0);
    }
    st.far[s] = far;
    const double side =
        (p.w_edge * st.edge[s] + p.w_con * st.contrast[s] + p.cov_w * st.cov[s]) / side_w;
    quality[s] = side * (1 - p.far_w + p.far_w * far);
  }
  if (p.frame_credit || p.frame_cut_w > 0) FrameCredit(c, ev, inner, quality, brighter, st.frame);
  double log_sum = 0;
  for (int s = 0; s < 4; ++s) log_sum += std::log(std::max(quality[s], p.side_floor));
  st.sides = std::exp(log_sum / 4);
  st.area = std::abs(PolyArea(Q)) / (double(w) * h);
  st.angle = AngleTerm(p, sides);
  // Corner i (between side i-1 and side i): side i-1 running on past it,
  // or side i running back past it.
  double cont_f = 1;
  for (int s = 0; s < 4; ++s) {
    st.cont[s] = std::max(ev[(s + 3) % 4].cont[0].score, ev[s].cont[1].score);
    cont_f *= 1 - p.cont_w * st.cont[s];
  }
  const double bright_mean = (((brighter[0] + brighter[1]) + brighter[2]) + brighter[3]) / 4;
  st.score = st.sides * (1 - p.bright_w + p.bright_w * bright_mean) *
             std::pow(st.area, p.area_exp) * st.angle * cont_f;
  if (!std::isfinite(st.score)) st.score = 0;
  return st;
}

}  // namespace

std::vector<double> ScoreQuads(const std::vector<Quad>& quads, const Features& f,
                               const MergedLines& lines, const FinderParams& p,
                               std::vector<ScoreTerms>* terms) {
  ScoreContext c{f, lines, p, Lookup{f.gx.cols, f.gx.rows}, {}, 0.0};
  const int ns = p.n_samp;
  c.t.resize(ns);
  // Samples spread evenly over the side, clear of the corners.
  for (int i = 0; i < ns; ++i) c.t[i] = (i + 0.5) / ns * p.side_span + p.side_start;
  c.cos_cov = std::cos(p.cov_ang * (kPi / 180.0));
  std::vector<double> scores(quads.size(), 0.0);
  if (terms) terms->assign(quads.size(), ScoreTerms{});
  // Quads are scored independently; two stripes use both cores.
  cv::parallel_for_(
      cv::Range(0, static_cast<int>(quads.size())),
      [&](const cv::Range& range) {
        std::vector<cv::Point2d> S(ns);
        std::vector<double> paper_ch[3];
        std::vector<double> out_ch[3];
        std::vector<cv::Vec3f> inner[4];
        for (int qi = range.start; qi < range.end; ++qi) {
          const ScoreTerms st = ScoreOne(c, quads[qi], S, paper_ch, out_ch, inner);
          scores[qi] = st.score;
          if (terms) (*terms)[qi] = st;
        }
      },
      2);
  return scores;
}

}  // namespace rectilux::find::detail
