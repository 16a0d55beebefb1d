// Print as evidence of a page.
//
// A blank rectangle with four clean sides (a poster on a wall, a box, a
// coloured card) can outscore a printed sheet held before it whose side
// runs out of the photo or is bent in the hand. A document carries print;
// a winner with none gives way to a printed, paper-bright hypothesis that
// scores not far below it.
//
// A page barely lighter than the table under it, lit unevenly, shows its
// sides faintly; a fold, whose crease is a sharp line across the paper, or
// a printed block then wins, and part of the page's print lies outside it.
// The page's print, closed into one block, outlines the page: that outline
// pushed out to the page's faint sides is a hypothesis of its own, and
// takes the place of a winner that leaves part of that print out, or of a
// winner around it that runs on over the ground (a held sheet whose
// outline follows the grout of a tiled floor).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "find/finder_internal.h"

namespace rectilux::find::detail {
namespace {
constexpr double kPi = 3.14159265358979323846;

// Moments of a mark of the print map, added pixel by pixel.
struct MarkMoments {
  double n = 0, x = 0, y = 0, xx = 0, yy = 0, xy = 0;
  void Add(int px, int py) {
    n += 1;
    x += px;
    y += py;
    xx += double(px) * px;
    yy += double(py) * py;
    xy += double(px) * py;
  }
  // The centroid and the long axis as a doubled-angle unit vector (so that
  // directions average modulo 180 degrees); false for a mark of fewer than
  // 8 pixels or whose long axis is less than twice the short one.
  bool LongAxis(cv::Point2d& centre, cv::Point2d& dir2) const {
    if (n < 8) return false;
    const double mx = x / n, my = y / n;
    const double a = xx / n - mx * mx - (yy / n - my * my);
    const double b = 2 * (xy / n - mx * my);
    const double spread = xx / n - mx * mx + yy / n - my * my;
    const double mag = std::hypot(a, b);
    if (!(mag >= 0.6 * spread) || mag <= 0) return false;
    centre = cv::Point2d(mx, my);
    dir2 = cv::Point2d(a / mag, b / mag);
    return true;
  }
};

// The quad, shrunk towards its centre by `shrink`, in whole pixels.
std::vector<cv::Point> PixelPolygon(const Quad& q, double shrink) {
  cv::Point2d c(0, 0);
  for (const cv::Point2d& pt : q) c += pt * 0.25;
  std::vector<cv::Point> poly;
  for (const cv::Point2d& pt : q) {
    const cv::Point2d s = c + (pt - c) * (1 - shrink);
    poly.emplace_back(static_cast<int>(std::lround(std::clamp(s.x, -1e6, 1e6))),
                      static_cast<int>(std::lround(std::clamp(s.y, -1e6, 1e6))));
  }
  return poly;
}

// Share of the quad's inside, shrunk towards its centre, marked in `print`.
double PrintShare(const cv::Mat& print, const Quad& q, double shrink) {
  std::vector<cv::Point> poly = PixelPolygon(q, shrink);
  const cv::Rect box = cv::boundingRect(poly) & cv::Rect(0, 0, print.cols, print.rows);
  if (box.area() <= 0) return 0;
  cv::Mat mask = cv::Mat::zeros(box.size(), CV_8U);
  for (cv::Point& pt : poly) pt -= box.tl();
  cv::fillConvexPoly(mask, poly, cv::Scalar(255));
  const int inside = cv::countNonZero(mask);
  if (inside == 0) return 0;
  cv::Mat marked;
  cv::bitwise_and(print(box), mask, marked);
  return double(cv::countNonZero(marked)) / inside;
}

// Side s of the quad as its start a, its run d and its outward unit
// normal (for a quad of either orientation); false for a side too short
// to sample.
bool SideAxes(const Quad& q, int s, cv::Point2d& a, cv::Point2d& d, cv::Point2d& out) {
  a = q[s];
  d = q[(s + 1) % 4] - a;
  const double len = std::hypot(d.x, d.y);
  if (!(len > 8)) return false;
  cv::Point2d c(0, 0);
  for (const cv::Point2d& pt : q) c += pt * 0.25;
  out = cv::Point2d(d.y, -d.x) / len;
  if (out.dot(a + d * 0.5 - c) < 0) out = -out;
  return true;
}

// Whether side s of the quad runs through print: rows just beyond it, over
// the middle of the side, hold print on paper of the inside's colour. The
// side of a fold facet or of a printed block inside a page does; a page's
// own side, with the ground beyond it, does not. Where a row beyond is
// mostly print (a line of text running along the side) the lightness
// counts `light_weight` in the colour difference.
bool CutsPrint(const cv::Mat& labf, const cv::Mat& print, const Quad& q, int s,
               const FinderParams& p, double light_weight = 1.0) {
  cv::Point2d a, d, out;
  if (!SideAxes(q, s, a, d, out)) return false;
  const int n = 2 * p.band_samples;
  const auto in_image = [&](const cv::Point2d& pt) {
    return pt.x > -0.5 && pt.x < print.cols - 0.5 && pt.y > -0.5 && pt.y < print.rows - 0.5;
  };
  std::vector<cv::Vec3f> inside, beyond;
  double best_row = 0;
  for (double depth = -2; depth <= p.cut_depth; depth += 1) {
    if (depth > -2 && depth < 2) continue;
    int marked = 0, total = 0;
    for (int i = 0; i < n; ++i) {
      const cv::Point2d pt = a + d * (0.1 + 0.8 * (i + 0.5) / n) + out * depth;
      if (!in_image(pt)) continue;
      const int x = std::min(static_cast<int>(std::lround(pt.x)), print.cols - 1);
      const int y = std::min(static_cast<int>(std::lround(pt.y)), print.rows - 1);
      const bool ink = print.at<uchar>(y, x) != 0;
      cv::Vec3f v;
      if (!LabAt(labf, pt, v)) continue;
      if (depth < 0) {
        inside.push_back(v);
        continue;
      }
      ++total;
      marked += ink;
      if (!ink) beyond.push_back(v);
    }
    if (depth > 0 && total > 0) best_row = std::max(best_row, double(marked) / total);
  }
  if (best_row < p.cut_print || inside.size() < 8 || beyond.size() < 8) return false;
  const cv::Vec3f pin = MedianLab(inside), pout = MedianLab(beyond);
  cv::Vec3f dv = pin - pout;
  if (best_row >= p.cut_light_row) dv[0] *= static_cast<float>(light_weight);
  return std::sqrt(dv.dot(dv)) < p.cut_paper_de;
}

}  // namespace

bool RunsThroughPrint(const Features& f, const cv::Mat& print, const Quad& q, const FinderParams& p,
                      double light_weight) {
  if (print.empty()) return false;
  for (int s = 0; s < 4; ++s) {
    if (CutsPrint(f.labf, print, q, s, p, light_weight)) return true;
  }
  return false;
}

namespace {

// Share of the samples along side s of the quad (within the photo) where
// one mark of `labels` lies on both hands of the side, `reach` pixels off
// it: a word or a dash that the side cuts in two.
double StraddleShare(const cv::Mat& labels, const Quad& q, int s, double reach) {
  cv::Point2d a, d, out;
  if (!SideAxes(q, s, a, d, out)) return 0;
  const auto label = [&](const cv::Point2d& pt) {
    const long x = std::lround(pt.x), y = std::lround(pt.y);
    if (!(x >= 0 && y >= 0 && x < labels.cols && y < labels.rows)) return -1;
    return labels.at<int>(static_cast<int>(y), static_cast<int>(x));
  };
  constexpr int kSamples = 64;
  int cut = 0, n = 0;
  for (int i = 0; i < kSamples; ++i) {
    const cv::Point2d pt = a + d * (0.05 + 0.9 * (i + 0.5) / kSamples);
    const int beyond = label(pt + out * reach), inside = label(pt - out * reach);
    if (beyond < 0 || inside < 0) continue;
    ++n;
    cut += beyond > 0 && beyond == inside;
  }
  return n > 0 ? double(cut) / n : 0.0;
}

}  // namespace

void RankDownSidesThroughPrint(const Features& f, const cv::Mat& marks,
                               const std::vector<Quad>& quads, std::vector<double>& scores,
                               const FinderParams& p) {
  if (!(p.straddle_w > 0) || marks.empty() || cv::countNonZero(marks) == 0) return;
  cv::Mat labels;
  cv::connectedComponents(marks, labels, 8, CV_32S);
  const std::vector<int> order = ArgsortDescending(scores);
  for (int r = 0; r < std::min(static_cast<int>(order.size()), p.straddle_top); ++r) {
    const int k = order[r];
    for (int s = 0; s < 4; ++s) {
      if (StraddleShare(labels, quads[k], s, p.straddle_reach) >= p.straddle_share &&
          CutsPrint(f.labf, marks, quads[k], s, p, p.cut_light_weight)) {
        scores[k] *= 1 - p.straddle_w;
        break;
      }
    }
  }
}

namespace {

// Colour difference across side s of the quad: the median colour of the
// unprinted samples 3 to 6 pixels inside against that 3 to 6 pixels
// beyond, over the middle of the side; infinite with too few samples on
// either hand (a side along the frame edge). `paper_beyond`, if given, is
// set to the share of the samples beyond within the photo that are not
// print.
double PaperStep(const cv::Mat& labf, const cv::Mat& print, const Quad& q, int s,
                 double* paper_beyond = nullptr) {
  if (paper_beyond) *paper_beyond = 1;
  cv::Point2d a, d, out;
  if (!SideAxes(q, s, a, d, out)) return std::numeric_limits<double>::infinity();
  constexpr int kSamples = 32;
  std::vector<cv::Vec3f> inside, beyond;
  int printed_beyond = 0;
  for (const int depth : {-6, -5, -4, -3, 3, 4, 5, 6}) {
    for (int i = 0; i < kSamples; ++i) {
      const cv::Point2d pt = a + d * (0.1 + 0.8 * (i + 0.5) / kSamples) + out * double(depth);
      const long x = std::lround(pt.x), y = std::lround(pt.y);
      if (x < 0 || y < 0 || x >= print.cols || y >= print.rows) continue;
      if (print.at<uchar>(int(y), int(x))) {
        printed_beyond += depth > 0;
        continue;
      }
      cv::Vec3f v;
      if (LabAt(labf, pt, v)) (depth < 0 ? inside : beyond).push_back(v);
    }
  }
  if (paper_beyond && printed_beyond > 0)
    *paper_beyond = double(beyond.size()) / double(beyond.size() + printed_beyond);
  if (inside.size() < 8 || beyond.size() < 8) return std::numeric_limits<double>::infinity();
  const cv::Vec3f dv = MedianLab(inside) - MedianLab(beyond);
  return std::sqrt(dv.dot(dv));
}

// Whether the quad's paper meets a colour more than page_sheet_de away
// across every side (see page_sheet_de): a sheet of its own. A side with
// mostly print beyond it (less than page_sheet_paper of the samples
// there unprinted) runs along print, such as the border of a printed
// table, and shows no sheet's edge: the few samples left between the
// marks are blurred print, darker than the paper.
bool WholeSheet(const Features& f, const cv::Mat& print, const Quad& q, const FinderParams& p) {
  if (!(p.page_sheet_de > 0)) return false;
  for (int s = 0; s < 4; ++s) {
    double paper_beyond = 1;
    if (PaperStep(f.labf, print, q, s, &paper_beyond) <= p.page_sheet_de ||
        paper_beyond < p.page_sheet_paper)
      return false;
  }
  return true;
}

// The quad's inside as a mask of the given size.
cv::Mat QuadMask(const Quad& q, cv::Size size) {
  cv::Mat m = cv::Mat::zeros(size, CV_8U);
  cv::fillConvexPoly(m, PixelPolygon(q, 0.0), cv::Scalar(255));
  return m;
}

// How many of `samples` lie within `de` of `ref`, the lightness difference
// counting light_weight (a fold facet facing the window is the same paper,
// only lighter).
long long CountNear(const std::vector<cv::Vec3f>& samples, const cv::Vec3f& ref, double de,
                    double light_weight = 1.0) {
  long long n = 0;
  for (const cv::Vec3f& v : samples) {
    cv::Vec3f d = v - ref;
    d[0] *= static_cast<float>(light_weight);
    n += std::sqrt(d.dot(d)) < de;
  }
  return n;
}

// The quad with each side moved out, parallel to itself, until every
// point lies inside it: the four corners ContourToQuad keeps lie on the
// outline, and its sides may cut a corner of the print off between them.
Quad EncloseAll(const Quad& q, const std::vector<cv::Point>& points) {
  cv::Point2d nrm[4];
  double r[4];
  for (int s = 0; s < 4; ++s) {
    cv::Point2d a, d, out;
    if (!SideAxes(q, s, a, d, out)) return q;
    double beyond = 0;
    for (const cv::Point& pt : points) beyond = std::max(beyond, (cv::Point2d(pt) - a).dot(out));
    nrm[s] = out;
    r[s] = out.dot(a) + beyond;
  }
  Quad moved;
  for (int i = 0; i < 4; ++i) {
    const int prev = (i + 3) % 4;
    if (!IntersectLines(nrm[prev], r[prev], nrm[i], r[i], moved[i])) return q;
  }
  return moved;
}

// Angle between two lines of the given unit directions, 0 to 90 degrees.
double DegreesBetween(const cv::Point2d& u, const cv::Point2d& v) {
  return std::acos(std::min(1.0, std::abs(u.dot(v)))) * (180 / kPi);
}

// A mark of a row of print: centroid, weight (pixels) and the direction
// of its long axis as a doubled-angle unit vector (see MarkMoments).
struct RowMark {
  cv::Point2d c;
  double n = 0;
  cv::Point2d dir2;
};

// The elongated marks of the print map: the words and dashes of lines of
// text.
std::vector<RowMark> RowMarksOf(const cv::Mat& print) {
  cv::Mat labels;
  const int n = cv::connectedComponents(print, labels, 8, CV_32S);
  std::vector<MarkMoments> m(n);
  for (int y = 0; y < labels.rows; ++y) {
    const int* lab = labels.ptr<int>(y);
    for (int x = 0; x < labels.cols; ++x) {
      if (lab[x]) m[lab[x]].Add(x, y);
    }
  }
  std::vector<RowMark> out;
  for (int l = 1; l < n; ++l) {
    RowMark r;
    if (m[l].LongAxis(r.c, r.dir2)) {
      r.n = m[l].n;
      out.push_back(r);
    }
  }
  return out;
}

// The print's outline with each side that runs along the rows of print
// but turns more than page_row_side degrees from the rows next to it laid
// along those rows, through the outermost print: a corner kept on the end
// of a short title line skews the side above the text. The rows next to a
// side are those of the marks within a fifth of the way across the
// outline; they must run within page_row_agree degrees of all the rows.
// The outline itself where no side moves or the result is no convex quad.
Quad AlignToRows(const Quad& q, const std::vector<cv::Point>& points, const cv::Mat& print,
                 const FinderParams& p) {
  // The marks of the print within the outline's bounding box.
  const cv::Rect box = cv::boundingRect(points) & cv::Rect(0, 0, print.cols, print.rows);
  if (box.empty()) return q;
  std::vector<RowMark> marks = RowMarksOf(print(box));
  for (RowMark& m : marks) m.c += cv::Point2d(box.tl());
  cv::Point2d all(0, 0);
  for (const RowMark& m : marks) all += m.dir2 * m.n;
  if (!(std::hypot(all.x, all.y) > 0)) return q;
  const double row_angle = 0.5 * std::atan2(all.y, all.x);
  const cv::Point2d rows(std::cos(row_angle), std::sin(row_angle));
  cv::Point2d nrm[4];
  double r[4];
  bool moved = false;
  for (int s = 0; s < 4; ++s) {
    cv::Point2d a, d, out;
    if (!SideAxes(q, s, a, d, out)) return q;
    nrm[s] = out;
    r[s] = out.dot(a);
    const cv::Point2d u = d / std::hypot(d.x, d.y);
    // Sides across the rows (the margins) stay.
    if (DegreesBetween(u, rows) > 30) continue;
    const cv::Point2d mid_opp = (q[(s + 2) % 4] + q[(s + 3) % 4]) * 0.5;
    const double across = (a + d * 0.5 - mid_opp).dot(out);
    if (!(across > 8)) continue;
    cv::Point2d near(0, 0);
    int count = 0;
    for (const RowMark& m : marks) {
      const double depth = r[s] - out.dot(m.c);
      if (depth < -2 || depth > 0.2 * across) continue;
      const double t = (m.c - a).dot(u) / std::hypot(d.x, d.y);
      if (t < 0 || t > 1) continue;
      near += m.dir2 * m.n;
      ++count;
    }
    if (count < 3 || !(std::hypot(near.x, near.y) > 0)) continue;
    const double angle = 0.5 * std::atan2(near.y, near.x);
    cv::Point2d v(std::cos(angle), std::sin(angle));
    // The rows next to the side run as the page's rows do: a page's
    // regular print, not rows bent or turned.
    if (DegreesBetween(v, u) <= p.page_row_side || DegreesBetween(v, rows) > p.page_row_agree)
      continue;
    cv::Point2d n(v.y, -v.x);
    if (n.dot(out) < 0) n = -n;
    double far = -1e18;
    for (const cv::Point& pt : points) far = std::max(far, n.dot(cv::Point2d(pt)));
    nrm[s] = n;
    r[s] = far;
    moved = true;
  }
  if (!moved) return q;
  Quad aligned;
  for (int i = 0; i < 4; ++i) {
    if (!IntersectLines(nrm[(i + 3) % 4], r[(i + 3) % 4], nrm[i], r[i], aligned[i])) return q;
  }
  return IsConvex(aligned) ? aligned : q;
}

// 255 where the chroma of the 8-bit Lab image exceeds `chroma`.
cv::Mat ColouredMask(const cv::Mat& lab, double chroma) {
  const int c2 = static_cast<int>(chroma * chroma);
  cv::Mat mask(lab.size(), CV_8U);
  for (int y = 0; y < lab.rows; ++y) {
    const cv::Vec3b* px = lab.ptr<cv::Vec3b>(y);
    uchar* dst = mask.ptr<uchar>(y);
    for (int x = 0; x < lab.cols; ++x) {
      const int da = px[x][1] - 128, db = px[x][2] - 128;
      dst[x] = da * da + db * db > c2 ? 255 : 0;
    }
  }
  return mask;
}

// Clears net[i] for each net whose outline has at least `border` of each
// of its sides within 2 pixels of the net itself, and whose rotated
// bounding box is at least `min_side` pixels across: a printed table,
// closed by its border (a single line's box lies on the line all round).
// `labels` as made by connectedComponents.
void KeepTables(const cv::Mat& labels, double border, double min_side, std::vector<uchar>& net) {
  const int n = static_cast<int>(net.size());
  std::vector<std::vector<cv::Point>> points(n);
  for (int y = 0; y < labels.rows; ++y) {
    const int* lab = labels.ptr<int>(y);
    for (int x = 0; x < labels.cols; ++x) {
      if (net[lab[x]]) points[lab[x]].emplace_back(x, y);
    }
  }
  constexpr int kReach = 2;
  const auto on_net = [&](const cv::Point2d& q, int i) {
    const int qx = static_cast<int>(std::lround(q.x)), qy = static_cast<int>(std::lround(q.y));
    for (int y = std::max(0, qy - kReach); y <= std::min(labels.rows - 1, qy + kReach); ++y) {
      for (int x = std::max(0, qx - kReach); x <= std::min(labels.cols - 1, qx + kReach); ++x) {
        if (labels.at<int>(y, x) == i) return true;
      }
    }
    return false;
  };
  // Whether every side of the outline lies on net i.
  const auto on_border = [&](const Quad& q, int i) {
    for (int c = 0; c < 4; ++c) {
      const cv::Point2d a = q[c], b = q[(c + 1) % 4];
      const int steps = std::max(1, static_cast<int>(cv::norm(b - a)));
      int on = 0;
      for (int t = 0; t < steps; ++t) on += on_net(a + (b - a) * (double(t) / steps), i);
      if (on < border * steps) return false;
    }
    return true;
  };
  for (int i = 1; i < n; ++i) {
    if (!net[i] || points[i].size() < 8) continue;
    const cv::RotatedRect box = cv::minAreaRect(points[i]);
    if (std::min(box.size.width, box.size.height) < min_side) continue;
    // The box, or the convex hull reduced to four corners: a table seen in
    // perspective is no rectangle, and the corners the hull keeps may sit
    // a pixel or two off its border.
    cv::Point2f corner[4];
    box.points(corner);
    Quad boxed;
    for (int c = 0; c < 4; ++c) boxed[c] = cv::Point2d(corner[c]);
    Quad hull;
    const bool closed =
        on_border(boxed, i) || (ContourToQuad(points[i], hull) && on_border(hull, i));
    if (closed) net[i] = 0;
  }
}

}  // namespace

bool PrintPageQuad(const Features& f, const cv::Mat& print, const FinderParams& p, Quad& page,
                   cv::Mat* marks, std::optional<Quad>* box) {
  if (box) box->reset();
  if (print.empty()) return false;
  // Lines of print, with coloured and dark areas, closed into blocks, and
  // the largest block.
  const int k = std::max(3, static_cast<int>(p.page_close * std::max(print.cols, print.rows)) | 1);
  cv::Mat ink = print.clone();
  // A net of thin dark lines across the photo (the grout of floor tiles)
  // is marked as print too and would close with the page's print into one
  // block as large as the photo: a connected mark spanning page_grid_span
  // of both the width and the height is left out, and so are long thin
  // marks and sparse nets (grout broken into pieces, ruled lines).
  if (p.page_grid_span > 0 || p.page_line_len > 0) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(print, labels, stats, centroids, 8, CV_32S);
    const double line_len = p.page_line_len * std::max(print.cols, print.rows);
    const double rule_len = p.rule_len * std::max(print.cols, print.rows);
    std::vector<uchar> net(n, 0), rule(n, 0);
    bool any = false, any_rule = false;
    for (int i = 1; i < n; ++i) {
      const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
      const double extent = std::hypot(double(w), double(h));
      net[i] = (p.page_grid_span > 0 && w >= p.page_grid_span * print.cols &&
                h >= p.page_grid_span * print.rows) ||
               (line_len > 0 && extent >= line_len &&
                (stats.at<int>(i, cv::CC_STAT_AREA) <= p.page_line_width * extent ||
                 stats.at<int>(i, cv::CC_STAT_AREA) <= p.page_net_fill * w * h));
      any = any || net[i];
      // A ruled line: longer still, and thicker than a thin line may be.
      rule[i] = marks && rule_len > 0 && extent >= rule_len &&
                stats.at<int>(i, cv::CC_STAT_AREA) <= p.rule_width * extent;
      any_rule = any_rule || rule[i];
    }
    // A net closed by a border all round (a printed table) is the page's
    // print and stays in the blocks: grout broken into pieces ends in
    // loose lines, not in a border round it.
    const std::vector<uchar> ruled = net;
    if (any && p.page_table_border > 0)
      KeepTables(labels, p.page_table_border, p.page_table_side * std::max(print.cols, print.rows),
                 net);
    // The marks leave the ruled lines out as well, tables too.
    if (marks) *marks = print.clone();
    if (any || any_rule) {
      for (int y = 0; y < ink.rows; ++y) {
        const int* lab = labels.ptr<int>(y);
        uchar* dst = ink.ptr<uchar>(y);
        uchar* mark = marks ? marks->ptr<uchar>(y) : nullptr;
        for (int x = 0; x < ink.cols; ++x) {
          if (net[lab[x]]) dst[x] = 0;
          if (mark && (ruled[lab[x]] || rule[lab[x]])) mark[x] = 0;
        }
      }
    }
  } else if (marks) {
    *marks = ink.clone();
  }
  if (p.page_plain_share > 0) {
    // Print lies on paper of little colour: marks amid coloured ground (the
    // outlines of a rug's pattern) are no print of a page, and would close
    // with the page's print into a block as large as the photo.
    cv::Mat plain;
    ColouredMask(f.lab, p.page_plain_chroma).convertTo(plain, CV_32F, -1.0 / 255, 1.0);
    const int win = 2 * std::max(3, p.print_kernel) + 1;
    cv::blur(plain, plain, cv::Size(win, win));
    ink.setTo(0, plain < p.page_plain_share);
  }
  if (p.page_blob_chroma > 0) {
    cv::Mat blob = ColouredMask(f.lab, p.page_blob_chroma), light;
    cv::extractChannel(f.lab, light, 0);
    blob.setTo(255, light < p.page_blob_dark);
    if (p.page_blob_frame) {
      // Flood each area touching the frame away, closed first so that a
      // speckled one (an arm of skin just above the chroma threshold) is
      // one area.
      const int c = std::max(1, p.page_blob_close);
      cv::Mat whole;
      cv::morphologyEx(blob, whole, cv::MORPH_CLOSE,
                       cv::getStructuringElement(cv::MORPH_RECT, cv::Size(c, c)));
      const int w = whole.cols, h = whole.rows;
      const auto clear = [&](int x, int y) {
        if (whole.at<uchar>(y, x) == 255) cv::floodFill(whole, cv::Point(x, y), cv::Scalar(128));
      };
      for (int x = 0; x < w; ++x) {
        clear(x, 0);
        clear(x, h - 1);
      }
      for (int y = 0; y < h; ++y) {
        clear(0, y);
        clear(w - 1, y);
      }
      blob.setTo(0, whole == 128);
    }
    cv::bitwise_or(ink, blob, ink);
  }
  cv::Mat closed;
  cv::morphologyEx(ink, closed, cv::MORPH_CLOSE,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(closed, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  int best = -1;
  double best_area = p.page_min_print * print.cols * print.rows;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    const double a = cv::contourArea(contours[i]);
    if (a > best_area) {
      best_area = a;
      best = static_cast<int>(i);
    }
  }
  if (best < 0) return false;
  // Blocks of the same page split by a wider gap (a blank line between
  // paragraphs, a white gap between coloured bars): each block of at least
  // page_join_area of the largest within page_join_gap of the long side of
  // it joins it.
  std::vector<cv::Point> joined = contours[best];
  if (p.page_join_gap > 0) {
    const double gap = p.page_join_gap * std::max(print.cols, print.rows);
    for (std::size_t i = 0; i < contours.size(); ++i) {
      if (static_cast<int>(i) == best ||
          cv::contourArea(contours[i]) < p.page_join_area * best_area)
        continue;
      double nearest = 1e18;
      for (const cv::Point& pt : contours[i]) {
        nearest = std::min(nearest, -cv::pointPolygonTest(contours[best], pt, true));
        if (nearest <= gap) break;
      }
      if (nearest <= gap) joined.insert(joined.end(), contours[i].begin(), contours[i].end());
    }
  }
  Quad q;
  if (!ContourToQuad(joined, q)) return false;
  if (!(PolyArea(q) > 0)) std::reverse(q.begin(), q.end());
  if (!IsConvex(q)) return false;
  // Where the outline cuts a corner of the print off, its sides move out
  // to hold all of it, as far as page_enclose_grow of its area allows: a
  // larger move means the corners kept do not lie on the page's sides.
  bool cuts = RunsThroughPrint(f, print, q, p);
  if (p.page_row_side > 0) {
    const Quad a = AlignToRows(q, joined, print, p);
    if (a != q && std::abs(PolyArea(a)) <= p.page_enclose_grow * std::abs(PolyArea(q))) {
      q = a;
      cuts = RunsThroughPrint(f, print, q, p);
    }
  }
  Quad outline = q;
  if (p.page_enclose_grow > 1 && cuts) {
    const Quad e = EncloseAll(q, joined);
    if (IsConvex(e) && std::abs(PolyArea(e)) <= p.page_enclose_grow * std::abs(PolyArea(q)))
      outline = e;
  }
  page = PushToFaintEdges(outline, f, p);
  if (box && p.page_box > 0 && cuts) {
    // The outline cuts a corner of the print off (a short title line at
    // one end of the page): the rotated box around the print holds it all.
    // It stands where what it adds to the outline is the page's paper, not
    // ground or a second sheet beside it.
    cv::Point2f corner[4];
    cv::minAreaRect(joined).points(corner);
    Quad b;
    for (int i = 0; i < 4; ++i) b[i] = cv::Point2d(corner[i]);
    if (!(PolyArea(b) > 0)) std::reverse(b.begin(), b.end());
    const cv::Mat in_q = QuadMask(q, print.size()), in_b = QuadMask(b, print.size());
    std::vector<cv::Vec3f> paper, added;
    for (int y = 0; y < print.rows; y += 2) {
      for (int x = 0; x < print.cols; x += 2) {
        if (print.at<uchar>(y, x)) continue;
        if (in_q.at<uchar>(y, x)) {
          paper.push_back(f.labf.at<cv::Vec3f>(y, x));
        } else if (in_b.at<uchar>(y, x)) {
          added.push_back(f.labf.at<cv::Vec3f>(y, x));
        }
      }
    }
    if (paper.size() >= 16 && !added.empty() &&
        CountNear(added, MedianLab(paper), p.page_paper_de) >= p.page_box * added.size())
      *box = PushToFaintEdges(b, f, p);
  }
  return true;
}

namespace {

// Jaccard index of two convex quads.
double QuadJaccard(const Quad& q1, const Quad& q2) {
  const double inter = OverlapArea(q1, q2);
  const double uni = std::abs(PolyArea(q1)) + std::abs(PolyArea(q2)) - inter;
  return uni > 0 ? inter / uni : 0.0;
}

// Chroma of a Lab colour (8-bit Lab, a and b centred on 128).
double Chroma(const cv::Vec3f& v) { return std::hypot(v[1] - 128.0, v[2] - 128.0); }

// A fact about the winner, found by `find` when first asked for and kept:
// the rules below ask the same ones of many hypotheses.
class WinnerFact {
 public:
  explicit WinnerFact(std::function<bool()> find) : find_(std::move(find)) {}
  bool operator()() {
    if (!known_) known_ = find_();
    return *known_;
  }

 private:
  std::function<bool()> find_;
  std::optional<bool> known_;
};

// Whether paper of this colour (Lab) may be a block printed on a page:
// saturated (block_chroma), or dark (block_dark).
bool BlockColour(const cv::Vec3f& paper, const FinderParams& p) {
  return p.block_chroma > 0 && (Chroma(paper) >= p.block_chroma || paper[0] <= p.block_dark);
}

// Whether the winner's paper, its unprinted inside, may be a block printed
// on a page (BlockColour).
bool ColouredPaper(const Features& f, const cv::Mat& print, const cv::Mat& in_j,
                   const FinderParams& p) {
  if (!(p.block_chroma > 0)) return false;
  std::vector<cv::Vec3f> paper;
  for (int y = 0; y < print.rows; y += 2) {
    for (int x = 0; x < print.cols; x += 2) {
      if (in_j.at<uchar>(y, x) && !print.at<uchar>(y, x))
        paper.push_back(f.labf.at<cv::Vec3f>(y, x));
    }
  }
  return paper.size() >= 16 && BlockColour(MedianLab(paper), p);
}

// The print map's marks (8-connected) labelled once, when first needed:
// several hypotheses may ask for the rows' directions against one winner.
class PrintMarks {
 public:
  explicit PrintMarks(const cv::Mat& print) : print_(print) {}
  // The label of each pixel (0: no mark); `n` is the number of labels.
  const cv::Mat& Labels(int& n) {
    if (labels_.empty()) n_ = cv::connectedComponents(print_, labels_, 8, CV_32S);
    n = n_;
    return labels_;
  }

 private:
  const cv::Mat& print_;
  cv::Mat labels_;
  int n_ = 0;
};

// The direction of the rows of print, in degrees modulo 180, in two parts
// of `region`: where `first` is set and the rest. Each elongated mark
// (a word, a dash, a ruled line) counts with its size and the direction of
// its long axis; a mark belongs to the part holding most of it. False
// where either part has fewer than `least` such marks.
bool RowDirections(PrintMarks& print, const cv::Mat& region, const cv::Mat& first, int least,
                   double& dir_first, double& dir_rest) {
  int n = 0;
  const cv::Mat& labels = print.Labels(n);
  std::vector<MarkMoments> m(n);
  std::vector<double> in_first(n, 0.0);
  for (int y = 0; y < labels.rows; ++y) {
    const int* lab = labels.ptr<int>(y);
    const uchar* in = region.ptr<uchar>(y);
    const uchar* fst = first.ptr<uchar>(y);
    for (int x = 0; x < labels.cols; ++x) {
      if (!lab[x] || !in[x]) continue;
      m[lab[x]].Add(x, y);
      in_first[lab[x]] += fst[x] != 0;
    }
  }
  double cos2[2] = {0, 0}, sin2[2] = {0, 0};
  int count[2] = {0, 0};
  for (int l = 1; l < n; ++l) {
    cv::Point2d centre, dir2;
    if (!m[l].LongAxis(centre, dir2)) continue;
    const int part = 2 * in_first[l] >= m[l].n ? 0 : 1;
    cos2[part] += m[l].n * dir2.x;
    sin2[part] += m[l].n * dir2.y;
    ++count[part];
  }
  if (count[0] < least || count[1] < least) return false;
  dir_first = 0.5 * std::atan2(sin2[0], cos2[0]) * (180 / kPi);
  dir_rest = 0.5 * std::atan2(sin2[1], cos2[1]) * (180 / kPi);
  return true;
}

// Whether hypothesis `page` should take the place of winner j (see
// print_page); `in_j` is the winner's inside as a mask, `coloured_paper`
// tells whether its paper is saturated and `winner_cuts` whether a side of
// it runs through the marks (each found once per winner when first needed);
// `rows` is `print` with its marks labelled for the rows' directions.
bool TakesPrintLeftOut(const Features& f, const cv::Mat& print, const std::vector<Quad>& quads,
                       const std::vector<double>& scores, int j, const cv::Mat& in_j, int page,
                       WinnerFact& coloured_paper, WinnerFact& winner_cuts, PrintMarks& rows,
                       const FinderParams& p) {
  if (page == j) return false;
  // The least score: page_ratio of the winner's and min_score, or, where
  // the winner may leave most of the print out or runs through it,
  // page_ratio_most or page_ratio_cut of its score alone (checked below);
  // a print page adding only the page's margin needs margin_page_ratio of
  // it.
  const double least = std::min({std::max(p.page_ratio * scores[j], p.min_score),
                                 p.page_ratio_most * scores[j], p.page_ratio_cut * scores[j]});
  const double margin_least = p.margin_page_ratio > 0 ? p.margin_page_ratio * scores[j] : least;
  if (!(scores[page] >= std::min(least, margin_least))) return false;
  const Quad& qj = quads[j];
  const Quad& qp = quads[page];
  if (RunsThroughPrint(f, print, qp, p)) return false;
  // A winner whose paper meets a different colour across every side is a
  // whole sheet: print beyond it is another sheet's. A coloured block
  // printed on a page looks the same, and is told apart below by the light
  // paper around it.
  const bool whole_sheet = WholeSheet(f, print, qj, p);
  if (whole_sheet && !coloured_paper()) return false;
  const double inter = OverlapArea(qj, qp);
  const double area_j = std::abs(PolyArea(qj)), area_page = std::abs(PolyArea(qp));
  if (!(inter >= p.page_inside * area_j && area_page > area_j)) return false;
  // The ring of the print page outside the winner: how much of the print
  // it leaves out, and whether the rest of it is the winner's paper.
  const cv::Mat in_page = QuadMask(qp, print.size());
  long long print_page = 0, print_ring = 0;
  // The winner's unprinted inside, and the part of it of little colour:
  // the paper between coloured blocks printed on it.
  std::vector<cv::Vec3f> paper, plain;
  for (int y = 0; y < print.rows; y += 2) {
    for (int x = 0; x < print.cols; x += 2) {
      if (!in_page.at<uchar>(y, x)) continue;
      const bool ink = print.at<uchar>(y, x) != 0;
      const bool inner = in_j.at<uchar>(y, x) != 0;
      print_page += ink;
      if (inner) {
        if (ink) continue;
        const cv::Vec3f& v = f.labf.at<cv::Vec3f>(y, x);
        paper.push_back(v);
        if (p.ring_plain && Chroma(v) < p.block_chroma) plain.push_back(v);
      } else {
        print_ring += ink;
      }
    }
  }
  if (paper.size() < 16 || print_page == 0) return false;
  const cv::Vec3f pc = MedianLab(paper);
  // The ring is compared with the winner's paper between its coloured
  // blocks, where it has any: a fold facet mostly covered by coloured bars
  // has a median of the bars' colour.
  const cv::Vec3f ring_ref = plain.size() >= 16 ? MedianLab(plain) : pc;
  // A saturated winner may be a coloured block printed on the page: the
  // ring around it is then lighter paper of little colour.
  const bool coloured = BlockColour(pc, p);
  if (whole_sheet && !coloured) return false;
  // The ring's unprinted samples.
  std::vector<cv::Vec3f> ring_samples;
  long long ring_light = 0;
  for (int y = 0; y < print.rows; y += 2) {
    for (int x = 0; x < print.cols; x += 2) {
      if (!in_page.at<uchar>(y, x) || in_j.at<uchar>(y, x) || print.at<uchar>(y, x)) continue;
      const cv::Vec3f& v = f.labf.at<cv::Vec3f>(y, x);
      ring_samples.push_back(v);
      if (coloured) ring_light += v[0] >= pc[0] + p.block_light && Chroma(v) < 0.5 * p.block_chroma;
    }
  }
  const long long ring = static_cast<long long>(ring_samples.size());
  const long long ring_paper =
      CountNear(ring_samples, ring_ref, p.page_paper_de, p.page_light_weight);
  if (coloured && ring > 0) {
    // The block leaves most of the print out, and the page around it is
    // paper lighter than the block; the page scores little, as its sides
    // on a white table are faint. A dark block of little colour may be a
    // heading bar on a page filling the photo, whose print page has no
    // sides at all: the page must score more.
    const double ratio = Chroma(pc) >= p.block_chroma ? p.block_ratio : p.block_dark_ratio;
    const bool block = print_ring >= p.page_left_most * print_page &&
                       scores[page] >= ratio * scores[j] && ring_light >= p.block_paper * ring;
    if (block || whole_sheet) return block;
  }
  if (print_ring < p.page_left_out * print_page) {
    // The winner holds the print and the print page adds a ring of the
    // winner's paper around it: the winner hugs the print, and the ring is
    // the page's blank margin (a receipt on a table of nearly its colour).
    return p.margin_page_ratio > 0 && scores[page] >= margin_least &&
           area_page <= p.margin_page_area * area_j && ring > 0 &&
           ring_paper >= p.margin_page_paper * ring;
  }
  if (!(scores[page] >= least)) return false;
  if (!(scores[page] >= std::max(p.page_ratio * scores[j], p.min_score)) &&
      !(print_ring >= p.page_left_most * print_page &&
        scores[page] >= p.page_ratio_most * scores[j]) &&
      !(p.page_ratio_cut > 0 && scores[page] >= p.page_ratio_cut * scores[j] && winner_cuts())) {
    return false;
  }
  if (ring == 0 || ring_paper < p.page_ring_paper * ring) return false;
  // Rows of print in the ring turned against those in the winner are
  // another sheet's (two overlapping sheets whose print closes into one
  // print page); a fold facet's rows run on as the winner's.
  if (p.page_row_turn > 0) {
    double in_dir = 0, ring_dir = 0;
    if (RowDirections(rows, in_page, in_j, 5, in_dir, ring_dir)) {
      const double turn = std::abs(in_dir - ring_dir);
      if (std::min(turn, 180 - turn) > p.page_row_turn) return false;
    }
  }
  return true;
}

// The mask grown by ground_reach of the image's long side: with the
// winner's inside, what lies just outside it.
cv::Mat NearMask(const cv::Mat& inside, const FinderParams& p) {
  const int reach =
      std::max(3, static_cast<int>(p.ground_reach * std::max(inside.cols, inside.rows)));
  cv::Mat near;
  cv::dilate(inside, near,
             cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1)));
  return near;
}

// Whether hypothesis `page` lies inside winner j as a page may: scoring
// `ratio` of it, at most `max_area` of its area, `inside` of it within the
// winner, and none of its sides running through the marks.
bool NestedPage(const Features& f, const cv::Mat& marks, const std::vector<Quad>& quads,
                const std::vector<double>& scores, int j, int page, double ratio, double max_area,
                double inside, const FinderParams& p) {
  if (page == j || !(scores[page] >= ratio * scores[j])) return false;
  const Quad& qj = quads[j];
  const Quad& qp = quads[page];
  const double area_j = std::abs(PolyArea(qj)), area_page = std::abs(PolyArea(qp));
  return area_page <= max_area * area_j && OverlapArea(qj, qp) >= inside * area_page &&
         !RunsThroughPrint(f, marks, qp, p);
}

// Whether hypothesis `page`, lying inside winner j, should take its place:
// the rest of the winner is ground, not the page's paper (a held sheet
// whose outline runs on along the grout of a tiled floor).
// `in_j` is the winner's inside as a mask and `near_j` that mask grown by
// ground_reach (see NearMask); `marks` as made by PrintPageQuad.
bool TakesGroundOut(const Features& f, const cv::Mat& print, const cv::Mat& marks,
                    const std::vector<Quad>& quads, const std::vector<double>& scores, int j,
                    const cv::Mat& in_j, const cv::Mat& near_j, int page, const FinderParams& p) {
  if (!NestedPage(f, marks, quads, scores, j, page, p.ground_ratio, p.ground_area, p.page_inside,
                  p))
    return false;
  const Quad& qp = quads[page];
  const cv::Mat in_page = QuadMask(qp, print.size());
  std::vector<cv::Vec3f> paper;
  for (int y = 0; y < print.rows; y += 2) {
    for (int x = 0; x < print.cols; x += 2) {
      if (in_page.at<uchar>(y, x) && !print.at<uchar>(y, x))
        paper.push_back(f.labf.at<cv::Vec3f>(y, x));
    }
  }
  if (paper.size() < 16) return false;
  const cv::Vec3f pc = MedianLab(paper);
  // Samples in near_j outside the winner give the ground's colour. The
  // marks of the print map (grout and all) are counted in the rest of the
  // winner and on the ground around it.
  long long rest_all = 0, rest_marked = 0, ground_all = 0, ground_marked = 0;
  std::vector<cv::Vec3f> rest, ground;
  for (int y = 0; y < print.rows; y += 2) {
    for (int x = 0; x < print.cols; x += 2) {
      const bool ink = print.at<uchar>(y, x) != 0;
      if (!in_j.at<uchar>(y, x)) {
        if (!near_j.at<uchar>(y, x)) continue;
        ++ground_all;
        ground_marked += ink;
        if (!ink) ground.push_back(f.labf.at<cv::Vec3f>(y, x));
        continue;
      }
      if (in_page.at<uchar>(y, x)) continue;
      ++rest_all;
      rest_marked += ink;
      if (!ink) rest.push_back(f.labf.at<cv::Vec3f>(y, x));
    }
  }
  if (rest.size() < 16 || ground.size() < 16) return false;
  const long long ring = static_cast<long long>(rest.size());
  const long long ring_paper = CountNear(rest, pc, p.page_paper_de);
  // Mostly of the paper's colour, the rest is ground only where it is
  // marked like the ground around it (the grout of light tiles), not
  // blank (a white page's margin on a white table).
  if (!(ring_paper < p.ground_paper * ring)) {
    const double rest_share = double(rest_marked) / rest_all;
    const double ground_share = double(ground_marked) / std::max(1LL, ground_all);
    if (!(p.ground_grain > 0 && rest_share >= p.ground_grain && rest_share >= 0.5 * ground_share &&
          rest_share <= 2 * ground_share))
      return false;
  }
  const cv::Vec3f dg = MedianLab(rest) - MedianLab(ground);
  return std::sqrt(dg.dot(dg)) < p.ground_de;
}

// Whether hypothesis `page` should take the place of winner j, which
// crosses the page or lies beside it (see cross_ratio). `in_j` is the
// winner's inside as a mask; `printed_sheet` tells whether the winner is a
// sheet of its own with print on it (found once per winner when first
// needed): the print page is then another sheet beside it (a page in large
// type next to a smaller one in dense print).
bool TakesCrossedPrint(const Features& f, const cv::Mat& marks, const std::vector<Quad>& quads,
                       const std::vector<double>& scores, int j, const cv::Mat& in_j, int page,
                       WinnerFact& printed_sheet, const FinderParams& p) {
  if (page == j || !(scores[page] >= p.cross_ratio * scores[j])) return false;
  const Quad& qj = quads[j];
  const Quad& qp = quads[page];
  const double overlap = OverlapArea(qj, qp), area_j = std::abs(PolyArea(qj));
  if (overlap >= p.page_inside * area_j) return false;
  if (RunsThroughPrint(f, marks, qp, p)) return false;
  if (printed_sheet()) return false;
  const cv::Mat in_page = QuadMask(qp, marks.size());
  long long total = 0, held = 0;
  for (int y = 0; y < marks.rows; y += 2) {
    for (int x = 0; x < marks.cols; x += 2) {
      if (!marks.at<uchar>(y, x) || !in_page.at<uchar>(y, x)) continue;
      ++total;
      held += in_j.at<uchar>(y, x) != 0;
    }
  }
  if (total == 0) return false;
  // A winner mostly of ground, the page taking up less than cross_ground
  // of it (a quad of grout lines around the page with a side across it),
  // holds most of the print and still gives way where it leaves some of
  // it out: a page's own outline leaves none out.
  const bool ground = overlap < p.cross_ground * area_j;
  return held < p.cross_hold * total || (ground && held < p.cross_ground_hold * total);
}

// Whether hypothesis `page`, lying inside winner j, should take its place:
// the winner is a ruled sheet the page lies on (see sheet_ratio). `in_j`
// is the winner's inside as a mask; `marks` as made by PrintPageQuad, so
// that print and not marks are the ruled lines and nets.
bool TakesSheetOut(const Features& f, const cv::Mat& print, const cv::Mat& marks,
                   const std::vector<Quad>& quads, const std::vector<double>& scores, int j,
                   const cv::Mat& in_j, int page, const FinderParams& p) {
  if (!NestedPage(f, marks, quads, scores, j, page, p.sheet_ratio, p.sheet_area, p.sheet_inside, p))
    return false;
  const Quad& qp = quads[page];
  // The sheet's paper lies beyond the page's sides, not the ground (a
  // hypothesis with sides along the sheet's); the page may reach over one
  // side of the sheet.
  int open = 0;
  for (int s = 0; s < 4; ++s) open += !(PaperStep(f.labf, print, qp, s) <= p.sheet_de);
  if (open > p.sheet_open) return false;
  const cv::Mat in_page = QuadMask(qp, print.size());
  const int depth = std::max(1, static_cast<int>(std::lround(p.sheet_band)));
  cv::Mat core;
  cv::erode(in_page, core,
            cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * depth + 1, 2 * depth + 1)));
  // The band inside each side: samples of the band go to the side nearest
  // them, so that ruled lines crossing one side are not lost in the rest.
  std::array<cv::Point2d, 4> from, along;
  for (int s = 0; s < 4; ++s) {
    from[s] = qp[s];
    const cv::Point2d d = qp[(s + 1) % 4] - qp[s];
    along[s] = d / std::max(1e-9, std::hypot(d.x, d.y));
  }
  long long marked = 0, marked_in = 0, rest = 0, rest_ruled = 0;
  std::array<long long, 4> band{}, band_ruled{};
  for (int y = 0; y < print.rows; y += 2) {
    for (int x = 0; x < print.cols; x += 2) {
      if (!in_j.at<uchar>(y, x)) continue;
      const bool mark = marks.at<uchar>(y, x) != 0;
      const bool ruled = !mark && print.at<uchar>(y, x);
      const bool inner = in_page.at<uchar>(y, x) != 0;
      marked += mark;
      marked_in += mark && inner;
      if (!inner) {
        ++rest;
        rest_ruled += ruled;
      } else if (!core.at<uchar>(y, x)) {
        int side = 0;
        double nearest = std::numeric_limits<double>::infinity();
        for (int s = 0; s < 4; ++s) {
          const double dist = std::abs(along[s].cross(cv::Point2d(x, y) - from[s]));
          if (dist < nearest) {
            nearest = dist;
            side = s;
          }
        }
        ++band[side];
        band_ruled[side] += ruled;
      }
    }
  }
  if (marked == 0 || rest == 0 || !(marked_in >= p.sheet_hold * marked)) return false;
  double band_share = 0;
  for (int s = 0; s < 4; ++s) {
    if (band[s] > 0) band_share = std::max(band_share, double(band_ruled[s]) / band[s]);
  }
  const double rest_share = double(rest_ruled) / rest;
  return rest_share >= p.sheet_ruled && band_share <= p.sheet_cross * rest_share;
}

}  // namespace

bool PrintPageStands(const Features& f, const cv::Mat& marks, const Quad& page,
                     const FinderParams& p) {
  if (marks.empty() || !IsPageShape(page, marks.cols, marks.rows, p)) return false;
  if (RunsThroughPrint(f, marks, page, p)) return false;
  // Print inside and little beyond: a textured ground has marks all over,
  // a page on a table has them on the page alone. The ring beyond is
  // alone_ring of the image's long side wide.
  const cv::Mat inside = QuadMask(page, marks.size());
  const int reach = std::max(3, static_cast<int>(p.alone_ring * std::max(marks.cols, marks.rows)));
  cv::Mat near;
  cv::dilate(inside, near,
             cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1)));
  long long in = 0, in_marked = 0, ring = 0, ring_marked = 0;
  std::vector<cv::Vec3f> paper;
  for (int y = 0; y < marks.rows; y += 2) {
    for (int x = 0; x < marks.cols; x += 2) {
      const bool ink = marks.at<uchar>(y, x) != 0;
      if (inside.at<uchar>(y, x)) {
        ++in;
        in_marked += ink;
        if (!ink) paper.push_back(f.labf.at<cv::Vec3f>(y, x));
      } else if (near.at<uchar>(y, x)) {
        ++ring;
        ring_marked += ink;
      }
    }
  }
  if (in == 0 || ring == 0 || paper.size() < 16) return false;
  // Light paper, and far less print on the ground around it.
  const cv::Vec3f pc = MedianLab(paper);
  return pc[0] >= p.alone_light && Chroma(pc) < p.block_chroma &&
         double(ring_marked) / ring < p.alone_beyond * double(in_marked) / in;
}

int PreferPrintPage(const Features& f, const cv::Mat& print, const cv::Mat& marks,
                    const std::vector<Quad>& quads, const std::vector<double>& scores, int j,
                    int page, int box, const FinderParams& p) {
  if (page < 0) return j;
  // The print page, or a hypothesis with nearly its outline whose sides sit
  // better on the page's faint edges: one with print left out of the
  // winner, or one inside a winner that runs on over the ground.
  int best = j;
  // The winner's inside, and what lies just outside it, each made once
  // when first needed.
  cv::Mat in_j, near_j;
  // Facts about the winner, each found once when first needed.
  WinnerFact coloured_paper([&] { return ColouredPaper(f, print, in_j, p); });
  WinnerFact winner_cuts(
      [&] { return RunsThroughPrint(f, marks, quads[j], p, p.cut_light_weight); });
  PrintMarks rows(print);
  WinnerFact printed_sheet([&] {
    return PrintShare(print, quads[j], p.print_shrink) >= p.print_blank &&
           WholeSheet(f, print, quads[j], p);
  });
  const auto takes_ground_out = [&](int k) {
    if (near_j.empty()) near_j = NearMask(in_j, p);
    return TakesGroundOut(f, print, marks, quads, scores, j, in_j, near_j, k, p);
  };
  const auto consider = [&](int k, double like) {
    if (best != j && !(scores[k] > scores[best])) return;
    if (in_j.empty()) in_j = QuadMask(quads[j], print.size());
    if ((like >= p.page_like && TakesPrintLeftOut(f, print, quads, scores, j, in_j, k,
                                                  coloured_paper, winner_cuts, rows, p)) ||
        (p.ground_ratio > 0 && like >= p.ground_like && takes_ground_out(k)) ||
        (p.cross_ratio > 0 && like >= p.page_like && !marks.empty() &&
         TakesCrossedPrint(f, marks, quads, scores, j, in_j, k, printed_sheet, p)) ||
        (p.sheet_ratio > 0 && !marks.empty() &&
         TakesSheetOut(f, print, marks, quads, scores, j, in_j, k, p)))
      best = k;
  };
  consider(page, 1.0);
  if (box >= 0) consider(box, 1.0);
  // The best hypotheses: like the print page for the rules that stand on
  // its print, any for the ruled sheet, whose evidence is the hypothesis's
  // own (the print page may take in pieces of the sheet's ruled lines).
  const std::vector<int> order = ArgsortDescending(scores);
  for (int r = 0; r < std::min(static_cast<int>(order.size()), p.page_like_top); ++r) {
    const int k = order[r];
    if (k == page || !IsPageShape(quads[k], print.cols, print.rows, p)) continue;
    consider(k, QuadJaccard(quads[k], quads[page]));
  }
  return best;
}

cv::Mat PrintMap(const cv::Mat& gray, const FinderParams& p) {
  // Dark strokes narrower than the kernel: closing minus the image.
  const int k = std::max(3, p.print_kernel | 1);
  cv::Mat hat;
  cv::morphologyEx(gray, hat, cv::MORPH_BLACKHAT,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));
  cv::Mat print;
  cv::threshold(hat, print, p.print_step, 255, cv::THRESH_BINARY);
  return print;
}

int PreferPrinted(const Features& f, const MergedLines& lines, const cv::Mat& print,
                  const std::vector<Quad>& quads, const std::vector<double>& scores, int j,
                  const FinderParams& p) {
  if (PrintShare(print, quads[j], p.print_shrink) >= p.print_blank) return j;
  const int w = f.gray.cols, h = f.gray.rows;
  std::vector<Quad> cands;
  std::vector<int> index;
  for (std::size_t k = 0; k < quads.size(); ++k) {
    if (static_cast<int>(k) == j) continue;
    if (!(scores[k] >= std::max(p.print_ratio * scores[j], p.min_score))) continue;
    if (!IsPageShape(quads[k], w, h, p)) continue;
    if (PrintShare(print, quads[k], p.print_shrink) < p.print_min) continue;
    cands.push_back(quads[k]);
    index.push_back(static_cast<int>(k));
  }
  if (cands.empty()) return j;
  // Such a sheet is often held partly out of the photo: the candidates are
  // ranked with the credit for a side along the frame edge.
  FinderParams credit = p;
  credit.frame_credit = true;
  std::vector<ScoreTerms> terms;
  const std::vector<double> rescored = ScoreQuads(cands, f, lines, credit, &terms);
  int best = j;
  double best_score = 0;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const ScoreTerms& t = terms[i];
    // Brighter than its outside along three sides at least (the fourth may
    // run along the frame edge, with no outside).
    std::array<double, 4> b = t.brighter;
    std::sort(b.begin(), b.end());
    const double bright = b[1];
    if (bright < p.print_bright || !(rescored[i] > best_score)) continue;
    best = index[i];
    best_score = rescored[i];
  }
  return best;
}

}  // namespace rectilux::find::detail
