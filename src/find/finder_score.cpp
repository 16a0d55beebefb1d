// Scoring of page hypotheses on image A by the evidence along their sides.
#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/core/utility.hpp>

#include "find/finder_internal.h"

namespace rectilux::find::internal {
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

std::vector<double> ScoreQuads(const std::vector<Quad>& quads, const Features& f,
                               const MergedLines& lines, const FinderParams& p,
                               std::vector<ScoreTerms>* terms) {
  const cv::Mat& gx = f.gx;
  const cv::Mat& gy = f.gy;
  const cv::Mat& lab = f.labf;
  const int h = gx.rows, w = gx.cols;
  const Lookup lk{w, h};
  const int ns = p.n_samp;
  std::vector<double> t(ns);
  for (int i = 0; i < ns; ++i) t[i] = (i + 0.5) / ns * 0.94 + 0.03;
  const double cos_cov = std::cos(p.cov_ang * (kPi / 180.0));
  const double bd = p.band;
  const double side_w = p.w_edge + p.w_con + p.cov_w;
  std::vector<double> scores(quads.size(), 0.0);
  if (terms) terms->assign(quads.size(), ScoreTerms{});
  // Quads are scored independently; two stripes use both cores.
  cv::parallel_for_(
      cv::Range(0, static_cast<int>(quads.size())),
      [&](const cv::Range& range) {
        std::vector<cv::Point2d> S(ns);
        std::vector<double> best(ns), bsig(ns);
        std::vector<double> paper_ch[3];
        std::vector<double> out_ch[3];

        for (std::size_t qi = static_cast<std::size_t>(range.start);
             qi < static_cast<std::size_t>(range.end); ++qi) {
          const Quad& Q = quads[qi];
          ScoreTerms st;
          cv::Point2d P0[4], P1[4], U[4], N[4];
          double Ls[4];
          for (int s = 0; s < 4; ++s) {
            P0[s] = Q[s];
            P1[s] = Q[(s + 1) % 4];
            const cv::Point2d D = P1[s] - P0[s];
            Ls[s] = std::hypot(D.x, D.y);
            const double l = std::max(Ls[s], 1e-6);
            U[s] = cv::Point2d(D.x / l, D.y / l);
            N[s] = cv::Point2d(-U[s].y, U[s].x);  // inward normal (clockwise quad)
          }
          double pol[4];
          double ext_end[4], ext_start[4];
          double ext_same[4][2][8], ext_opp[4][2][8], ext_l[4][2][8];
          cv::Vec3f ext_out[4][2][8];
          double brighter[4];
          double omed[4][3];
          int out_valid[4];
          for (int c = 0; c < 3; ++c) paper_ch[c].clear();
          for (int s = 0; s < 4; ++s) {
            const cv::Point2d D = P1[s] - P0[s];
            for (int i = 0; i < ns; ++i) S[i] = P0[s] + D * t[i];
            // Edge support: the best aligned gradient within +-2 px across the side.
            std::fill(best.begin(), best.end(), 0.0);
            std::fill(bsig.begin(), bsig.end(), 0.0);
            for (int o = -2; o <= 2; ++o) {
              for (int i = 0; i < ns; ++i) {
                const Grad gr = GradAt(gx, gy, lk, S[i] + N[s] * double(o));
                const double sp = gr.vx * N[s].x + gr.vy * N[s].y;
                double a = std::abs(sp);
                if (!(a / gr.g > p.coh)) a = 0;
                if (a > best[i]) {
                  bsig[i] = sp;
                  best[i] = a;
                }
              }
            }
            // Samples inside the frame (a page may be cut by the border).
            int inb_count = 0;
            for (int i = 0; i < ns; ++i) {
              if (S[i].x >= 0 && S[i].x < w && S[i].y >= 0 && S[i].y < h) ++inb_count;
            }
            const double nin = std::max(inb_count, 1);
            const double frac_w = std::clamp((double(inb_count) / ns) / 0.5, 0.0, 1.0);
            // A page side is one step of constant polarity; text and texture
            // crossed by a wrong side have random polarity.
            double pol_sum = 0;
            for (int i = 0; i < ns; ++i) {
              const double es = std::clamp(best[i] / p.g_sat, 0.0, 1.0);
              const double sg = bsig[i] > 0 ? 1.0 : (bsig[i] < 0 ? -1.0 : 0.0);
              pol_sum += sg * es;
            }
            pol[s] = pol_sum > 0 ? 1.0 : (pol_sum < 0 ? -1.0 : 1.0);
            double edge = 0;
            for (int i = 0; i < ns; ++i) {
              const double sg = bsig[i] > 0 ? 1.0 : (bsig[i] < 0 ? -1.0 : 0.0);
              if (sg == pol[s]) edge += std::clamp(best[i] / p.g_sat, 0.0, 1.0);
            }
            st.edge[s] = edge / nin * frac_w;

            // Continuation: a true side ends at its corners; an aligned step of the
            // same polarity running on past a corner marks a false corner. A step
            // of the opposite polarity also counts where the inside beyond the
            // corner is much darker than the paper (decided below, once the paper
            // colour is known): the side of the white part of a page with a
            // dark band printed to its edge runs on along the band.
            const double ext_len = std::max(0.10 * Ls[s], 6.0);
            for (int e = 0; e < 2; ++e) {
              const double sgn = e == 0 ? 1.0 : -1.0;
              const cv::Point2d base = e == 0 ? P1[s] : P0[s];
              double sum = 0;
              for (int i = 0; i < 8; ++i) {
                const double te = (i + 0.5) / 8;
                const cv::Point2d at = base + (U[s] * sgn) * (3.0 + te * ext_len);
                double bx = 0, bo = 0;
                for (int o = -1; o <= 1; ++o) {
                  const Grad gr = GradAt(gx, gy, lk, at + N[s] * double(o));
                  const double sp = (gr.vx * N[s].x + gr.vy * N[s].y) * pol[s];
                  bx = std::max(bx, sp / gr.g > p.cont_coh ? sp : 0.0);
                  bo = std::max(bo, -sp / gr.g > p.cont_coh ? -sp : 0.0);
                }
                sum += std::clamp(bx / p.g_sat, 0.0, 1.0);
                ext_opp[s][e][i] = std::clamp(bo / p.g_sat, 0.0, 1.0);
                int x, y, xo, yo;
                ext_l[s][e][i] = lk.At(at + N[s] * bd, x, y) ? lab.at<cv::Vec3f>(y, x)[0] : -1.0;
                ext_out[s][e][i] = lk.At(at - N[s] * bd, xo, yo) ? lab.at<cv::Vec3f>(yo, xo)
                                                                 : cv::Vec3f(-1000, 0, 0);
                ext_same[s][e][i] = std::clamp(bx / p.g_sat, 0.0, 1.0);
              }
              (e == 0 ? ext_end : ext_start)[s] = sum / 8;
            }

            // Colour contrast of bands inside and outside; "inside brighter".
            double contrast = 0;
            int bright = 0;
            for (int i = 0; i < ns; ++i) {
              int x1, y1, x2, y2;
              const bool in1 = lk.At(S[i] + N[s] * bd, x1, y1);
              const bool in2 = lk.At(S[i] - N[s] * bd, x2, y2);
              if (!(in1 && in2)) continue;
              const cv::Vec3f a = lab.at<cv::Vec3f>(y1, x1), b = lab.at<cv::Vec3f>(y2, x2);
              const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
              const float dE = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
              contrast += std::clamp(double(dE / float(p.de_sat)), 0.0, 1.0);
              if (d0 > p.bright_step) ++bright;
            }
            st.contrast[s] = contrast / nin * frac_w;
            brighter[s] = double(bright) / ns;
            st.brighter[s] = brighter[s];

            // Paper colour samples: bands 1x and 2.5x the band offset inside.
            for (double dm : {1.0, 2.5}) {
              for (int i = 0; i < ns; ++i) {
                int x, y;
                if (!lk.At(S[i] + N[s] * (dm * bd), x, y)) continue;
                const cv::Vec3f v = lab.at<cv::Vec3f>(y, x);
                for (int c = 0; c < 3; ++c) paper_ch[c].push_back(v[c]);
              }
            }
            // Outside colour: median of samples 5 and 10 px outside the side.
            for (int c = 0; c < 3; ++c) out_ch[c].clear();
            for (double dist : {bd + 1, 2.5 * bd}) {
              for (int i = 0; i < ns; ++i) {
                int x, y;
                if (!lk.At(S[i] - N[s] * dist, x, y)) continue;
                const cv::Vec3f v = lab.at<cv::Vec3f>(y, x);
                for (int c = 0; c < 3; ++c) out_ch[c].push_back(v[c]);
              }
            }
            out_valid[s] = static_cast<int>(out_ch[0].size());
            for (int c = 0; c < 3; ++c) omed[s][c] = NanMedian(out_ch[c]);

            // Coverage by a merged line collinear with the side.
            double cov = 0;
            if (p.cov_w > 0) {
              for (std::size_t k = 0; k < lines.size(); ++k) {
                const cv::Point2d& ln = lines.n[k];
                const double cosang = std::abs(N[s].x * ln.x + N[s].y * ln.y);
                const double d0 = std::abs(P0[s].x * ln.x + P0[s].y * ln.y - lines.r[k]);
                const double d1 = std::abs(P1[s].x * ln.x + P1[s].y * ln.y - lines.r[k]);
                if (!(cosang > cos_cov && std::max(d0, d1) < p.cov_dist)) continue;
                const cv::Point2d& lu = lines.u[k];
                const double t0 = P0[s].x * lu.x + P0[s].y * lu.y;
                const double t1 = P1[s].x * lu.x + P1[s].y * lu.y;
                const double c =
                    lines.Covered(k, std::min(t0, t1), std::max(t0, t1)) / std::max(Ls[s], 1.0);
                cov = std::max(cov, c);
              }
            }
            st.cov[s] = std::clamp(cov, 0.0, 1.0);
          }

          // "Far" test: is the outside of each side a different colour from the
          // paper? An internal line of the page has paper on both sides.
          double paper[3];
          for (int c = 0; c < 3; ++c) {
            paper[c] = NanMedian(paper_ch[c]);
            if (!std::isfinite(paper[c])) paper[c] = 0;
          }
          if (p.dark_cont_step > 0) {
            for (int s = 0; s < 4; ++s) {
              for (int e = 0; e < 2; ++e) {
                double sum = 0;
                for (int i = 0; i < 8; ++i) {
                  // An opposite step counts where the inside beyond the corner is
                  // very dark and the outside is still the side's outside colour:
                  // a band printed on the page, not another object beside it.
                  const cv::Vec3f& o = ext_out[s][e][i];
                  const double d0 = o[0] - omed[s][0], d1 = o[1] - omed[s][1],
                               d2 = o[2] - omed[s][2];
                  const bool same_out = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2) < p.far_sat;
                  const bool dark = same_out && ext_l[s][e][i] >= 0 &&
                                    ext_l[s][e][i] < paper[0] - p.dark_cont_step;
                  sum += std::max(ext_same[s][e][i], dark ? ext_opp[s][e][i] : 0.0);
                }
                (e == 0 ? ext_end : ext_start)[s] = sum / 8;
              }
            }
          }
          double quality[4];
          for (int s = 0; s < 4; ++s) {
            double far = 0;
            if (out_valid[s] >= 4) {
              double sq = 0;
              for (int c = 0; c < 3; ++c) sq += (omed[s][c] - paper[c]) * (omed[s][c] - paper[c]);
              far = std::clamp(std::sqrt(sq) / p.far_sat, 0.0, 1.0);
            }
            st.far[s] = far;
            const double side =
                (p.w_edge * st.edge[s] + p.w_con * st.contrast[s] + p.cov_w * st.cov[s]) / side_w;
            quality[s] = side * (1 - p.far_w + p.far_w * far);
          }
          // A page cut by the frame: its side along the frame edge shows no
          // step and has no outside. With frame_credit a single such side
          // takes frame_w times the quality of the weakest other side, and
          // its brightness. Below 1, a sheet cut by the frame stays behind a
          // whole page.
          if (p.frame_credit) {
            int on_frame = -1, n_on_frame = 0;
            for (int s = 0; s < 4; ++s) {
              if (OnFrameEdge(P0[s], P1[s], w, h)) {
                on_frame = s;
                ++n_on_frame;
              }
            }
            if (n_on_frame == 1) {
              double qmin = 1e9, bmin = 1e9;
              for (int s = 0; s < 4; ++s) {
                if (s == on_frame) continue;
                qmin = std::min(qmin, quality[s]);
                bmin = std::min(bmin, brighter[s]);
              }
              quality[on_frame] = p.frame_w * qmin;
              brighter[on_frame] = bmin;
            }
          }
          double log_sum = 0;
          for (int s = 0; s < 4; ++s) log_sum += std::log(std::max(quality[s], p.side_floor));
          st.sides = std::exp(log_sum / 4);
          st.area = std::abs(PolyArea(Q)) / (double(w) * h);
          // Angle plausibility.
          double max_cos = 0;
          for (int s = 0; s < 4; ++s) {
            const cv::Point2d& a = U[s];
            const cv::Point2d& b = U[(s + 3) % 4];
            max_cos = std::max(max_cos, std::abs(-(a.x * b.x + a.y * b.y)));
          }
          st.angle =
              std::clamp(1 - std::max(max_cos - p.angle_free, 0.0) * p.angle_slope, 0.2, 1.0);
          // Corner i (between side i-1 and side i): side i-1 running on past it,
          // or side i running back past it.
          double cont_f = 1;
          for (int s = 0; s < 4; ++s) {
            st.cont[s] = std::max(ext_end[(s + 3) % 4], ext_start[s]);
            cont_f *= 1 - p.cont_w * st.cont[s];
          }
          const double bright_mean =
              (((brighter[0] + brighter[1]) + brighter[2]) + brighter[3]) / 4;
          st.score = st.sides * (1 - p.bright_w + p.bright_w * bright_mean) *
                     std::pow(st.area, p.area_exp) * st.angle * cont_f;
          if (!std::isfinite(st.score)) st.score = 0;
          scores[qi] = st.score;
          if (terms) (*terms)[qi] = st;
        }
      },
      2);
  return scores;
}

}  // namespace rectilux::find::internal
