// Ranking and small geometry helpers of the page finder.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "find/finder_internal.h"

namespace rectilux::find::detail {
namespace {

// NaN counts as larger than every number and equal to itself, so it sorts last. This keeps the
// order consistent, which the sorts below rely on: a plain a < b would let a NaN compare as equal
// to all values.
bool Less(double a, double b) { return a < b || (b != b && a == a); }

// Heap sort of index range [first, first + n), used when the quicksort
// recursion gets too deep.
void HeapSortIndices(const double* v, int* first, std::ptrdiff_t n) {
  int* a = first - 1;  // 1-based heap indexing
  // Builds a max-heap: each parent, from the last one back to the root, sinks until no child is
  // larger.
  for (std::ptrdiff_t l = n >> 1; l > 0; --l) {
    const int tmp = a[l];
    std::ptrdiff_t i = l;
    for (std::ptrdiff_t j = l << 1; j <= n;) {
      if (j < n && Less(v[a[j]], v[a[j + 1]])) j += 1;
      if (Less(v[tmp], v[a[j]])) {
        a[i] = a[j];
        i = j;
        j += j;
      } else {
        break;
      }
    }
    a[i] = tmp;
  }
  // The root holds the largest value left. It goes to the end of the shrinking heap, and the index
  // it displaces sinks from the root.
  for (; n > 1;) {
    const int tmp = a[n];
    a[n] = a[1];
    n -= 1;
    std::ptrdiff_t i = 1;
    for (std::ptrdiff_t j = 2; j <= n;) {
      if (j < n && Less(v[a[j]], v[a[j + 1]])) j++;
      if (Less(v[tmp], v[a[j]])) {
        a[i] = a[j];
        i = j;
        j += j;
      } else {
        break;
      }
    }
    a[i] = tmp;
  }
}

// Twice the signed area of the polygon of n points (shoelace formula).
double TwiceSignedArea(const cv::Point2d* pts, std::size_t n) {
  double twice = 0.0;
  // The modulo closes the polygon from the last point to the first. With no points the loop body
  // never runs, so there is no modulo by zero.
  for (std::size_t i = 0; i < n; ++i) twice += pts[i].cross(pts[(i + 1) % n]);
  return twice;
}

}  // namespace

Levels8::Levels8(const cv::Mat& gray) : n(static_cast<long long>(gray.total())) {
  for (int y = 0; y < gray.rows; ++y) {
    const uchar* row = gray.ptr<uchar>(y);
    for (int x = 0; x < gray.cols; ++x) ++count[row[x]];
  }
}

// k is a rank counted from 0. With two pixels of level 10 and one of level 20, ranks 0 and 1 give
// 10 and rank 2 gives 20. A rank at or past the pixel count gives 255.
int Levels8::Nth(long long k) const {
  long long acc = 0;
  for (int v = 0; v < 256; ++v) {
    acc += count[v];
    if (acc > k) return v;
  }
  return 255;
}

double Levels8::Median() const {
  // For an even count the two middle ranks are averaged, so the result can end in .5: four pixels
  // use ranks 1 and 2.
  if (n % 2 == 1) return Nth(n / 2);
  return 0.5 * (Nth(n / 2 - 1) + Nth(n / 2));
}

// Takes the lower neighbouring rank without interpolating: 10 pixels at q = 0.25 give 2.25, hence
// rank 2, the third smallest.
int Levels8::Quantile(double q) const {
  // Counts are whole, so "count > k" holds exactly when "count > floor(k)".
  const double k = std::clamp(q, 0.0, 1.0) * (static_cast<double>(n) - 1);
  return Nth(static_cast<long long>(std::floor(k)));
}

double Median8(const cv::Mat& gray) { return Levels8(gray).Median(); }

// Works on levels first to last - 1 and returns the highest level of the lower class, or -1 when
// fewer than two levels are occupied. The strict comparison keeps the lowest of equal splits: with
// four counts each at levels 2 and 5 only, splits 2, 3 and 4 all score 4 * 4 * 9 = 144, and 2 is
// returned.
int OtsuThreshold(const double* hist, int first, int last) {
  double n = 0, sum = 0;
  for (int v = first; v < last; ++v) n += hist[v], sum += v * hist[v];
  double n0 = 0, s0 = 0, best = -1;
  int t = -1;
  for (int v = first; v + 1 < last; ++v) {
    n0 += hist[v];
    s0 += v * hist[v];
    const double n1 = n - n0;
    if (n0 <= 0 || n1 <= 0) continue;
    const double d = s0 / n0 - (sum - s0) / n1;
    const double between = n0 * n1 * d * d;
    if (between > best) {
      best = between;
      t = v;
    }
  }
  return t;
}

// Sorts indices and leaves the values in place: quicksort with an explicit stack, insertion sort
// for short ranges and heap sort as the fallback. Equal values need not keep their input order
// once there are more than 16.
std::vector<int> ArgsortAscending(const std::vector<double>& values) {
  const std::ptrdiff_t num = static_cast<std::ptrdiff_t>(values.size());
  std::vector<int> order(values.size());
  for (std::ptrdiff_t i = 0; i < num; ++i) order[i] = static_cast<int>(i);
  if (num < 2) return order;
  const double* v = values.data();
  constexpr int kSmall = 15;
  constexpr int kStack = 128;
  int* pl = order.data();
  int* pr = order.data() + num - 1;
  int* stack[kStack];
  int** sptr = stack;
  int depth[kStack];
  int* psdepth = depth;
  int cdepth = 0;
  // The depth limit is twice the whole part of log2(num): 1000 values give 2 * 9 = 18.
  for (std::ptrdiff_t u = num; u >>= 1;) ++cdepth;
  cdepth *= 2;
  for (;;) {
    // The limit is tested only when a range is taken up here, not inside the partition loop. That
    // loop carries on with the smaller part, which at least halves each time, so it ends soon
    // anyway.
    if (cdepth < 0) {
      HeapSortIndices(v, pl, pr - pl + 1);
    } else {
      while ((pr - pl) > kSmall) {
        int* pm = pl + ((pr - pl) >> 1);
        // Median of three. Afterwards the value at pl is no larger than the pivot and the one at
        // pr no smaller; with the pivot parked at pr - 1, both scans below stop inside the range
        // without bounds checks.
        if (Less(v[*pm], v[*pl])) std::swap(*pm, *pl);
        if (Less(v[*pr], v[*pm])) std::swap(*pr, *pm);
        if (Less(v[*pm], v[*pl])) std::swap(*pm, *pl);
        const double vp = v[*pm];
        int* pi = pl;
        int* pj = pr - 1;
        std::swap(*pm, *pj);
        for (;;) {
          do {
            ++pi;
          } while (Less(v[*pi], vp));
          do {
            --pj;
          } while (Less(vp, v[*pj]));
          if (pi >= pj) break;
          std::swap(*pi, *pj);
        }
        int* pk = pr - 1;
        // Puts the pivot in its final place; neither part includes it.
        std::swap(*pi, *pk);
        // The larger part is stacked and the smaller one handled next, so the stack grows only
        // with log2(num) and its fixed size is enough.
        if (pi - pl < pr - pi) {
          *sptr++ = pi + 1;
          *sptr++ = pr;
          pr = pi - 1;
        } else {
          *sptr++ = pl;
          *sptr++ = pi - 1;
          pl = pi + 1;
        }
        *psdepth++ = --cdepth;
      }
      for (int* pi = pl + 1; pi <= pr; ++pi) {
        const int vi = *pi;
        const double vp = v[vi];
        int* pj = pi;
        int* pk = pi - 1;
        while (pj > pl && Less(vp, v[*pk])) *pj-- = *pk--;
        *pj = vi;
      }
    }
    if (sptr == stack) break;
    // Popped in the reverse of the push order: end first, then start.
    pr = *(--sptr);
    pl = *(--sptr);
    cdepth = *(--psdepth);
  }
  return order;
}

// Negating instead of reversing an ascending order keeps NaN last: {0.2, NaN, 0.9} gives 2, 0, 1.
std::vector<int> ArgsortDescending(const std::vector<double>& values) {
  std::vector<double> negated(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) negated[i] = -values[i];
  return ArgsortAscending(negated);
}

// The remainder takes the sign of b, unlike std::fmod: -30 and 180 give 150. A zero result takes
// b's sign too, and b = 0 gives NaN.
double FloorMod(double a, double b) {
  double mod = std::fmod(a, b);
  if (mod != 0.0) {
    if ((b < 0) != (mod < 0)) mod += b;
  } else {
    mod = std::copysign(0.0, b);
  }
  return mod;
}

// Signed: positive for corners running clockwise on screen, with y pointing down. FrameVariants
// relies on the sign.
double PolyArea(const Quad& q) { return 0.5 * TwiceSignedArea(q.data(), q.size()); }

std::vector<cv::Point2d> ClipToConvex(std::vector<cv::Point2d> poly,
                                      const std::vector<cv::Point2d>& clipper) {
  // Sutherland-Hodgman in double: `poly` clipped by each side of `clipper`
  // in turn. cv::intersectConvexConvex misjudges some pairs whose sides
  // cross near a corner (an overlap larger than either quad), and this
  // stays exact where sides of the two run along each other.
  double orient = 0;
  for (std::size_t i = 0; i < clipper.size(); ++i)
    orient += clipper[i].cross(clipper[(i + 1) % clipper.size()]);
  // Makes the side function positive inside the clipper for either winding.
  const double sign = orient >= 0 ? 1.0 : -1.0;
  for (std::size_t e = 0; e < clipper.size() && !poly.empty(); ++e) {
    const cv::Point2d c0 = clipper[e], c1 = clipper[(e + 1) % clipper.size()];
    poly = ClipBySide(poly, [&](const cv::Point2d& pt) { return sign * (c1 - c0).cross(pt - c0); });
  }
  return poly;
}

// Unsigned, and 0 for fewer than three points, so an empty clipping result needs no special case.
double PolygonArea(const std::vector<cv::Point2d>& poly) {
  return std::abs(TwiceSignedArea(poly.data(), poly.size())) / 2;
}

// b is the clipper and so must be convex; its winding does not matter.
double OverlapArea(const Quad& a, const Quad& b) {
  return PolygonArea(ClipToConvex({a.begin(), a.end()}, {b.begin(), b.end()}));
}

// All four turns must go the same way, in either winding. A crossed quad turns twice each way and
// fails; a straight or repeated corner has a zero cross product and fails too.
bool IsConvex(const Quad& q) {
  int pos = 0, neg = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d d1 = q[(i + 1) % 4] - q[i];
    const cv::Point2d d2 = q[(i + 2) % 4] - q[(i + 1) % 4];
    const double cr = d1.x * d2.y - d1.y * d2.x;
    if (cr > 0) ++pos;
    if (cr < 0) ++neg;
  }
  return pos == 4 || neg == 4;
}

bool IsPageShape(const Quad& q, int w, int h, const FinderParams& p) {
  for (const cv::Point2d& pt : q) {
    if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) return false;
  }
  if (!IsConvex(q)) return false;
  double lo = std::numeric_limits<double>::infinity(), hi = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d d = q[(i + 1) % 4] - q[i];
    const double len = std::hypot(d.x, d.y);
    lo = std::min(lo, len);
    hi = std::max(hi, len);
  }
  // The shortest side is held against both the image's smaller dimension and the longest side,
  // which rules out tiny quads as well as thin ones.
  return lo >= p.sliver_side * std::min(w, h) && lo >= p.sliver_ratio * hi;
}

// Gives the line as n . x = r with unit normal n: (0, 5) to (10, 5) yields n = (0, 1), r = 5.
// Points that nearly coincide or are NaN return false and leave n and r unchanged.
bool LineThrough(const cv::Point2d& a, const cv::Point2d& b, cv::Point2d& n, double& r) {
  const cv::Point2d d = b - a;
  const double l = std::hypot(d.x, d.y);
  if (!(l > 1e-6)) return false;
  n = cv::Point2d(-d.y / l, d.x / l);
  r = n.x * a.x + n.y * a.y;
  return true;
}

bool IntersectLines(const cv::Point2d& n1, double r1, const cv::Point2d& n2, double r2,
                    cv::Point2d& out) {
  // For unit normals this is the sine of the angle between the lines, so nearly parallel lines are
  // refused before the division.
  const double det = n1.x * n2.y - n1.y * n2.x;
  if (!(std::abs(det) >= 1e-6)) return false;
  out.x = (r1 * n2.y - n1.y * r2) / det;
  out.y = (n1.x * r2 - r1 * n2.x) / det;
  return std::isfinite(out.x) && std::isfinite(out.y);
}

// Each variant moves one side of q out to a frame edge and keeps the other two corners, so there
// are at most four.
std::vector<Quad> FrameVariants(const Quad& q, int w, int h, const FinderParams& p) {
  std::vector<Quad> out;
  cv::Point2d c(0, 0);
  for (const cv::Point2d& pt : q) c += pt * 0.25;
  // Frame edges as lines n . x = r.
  const cv::Point2d en[4] = {{1, 0}, {1, 0}, {0, 1}, {0, 1}};
  const double er[4] = {0.0, double(w - 1), 0.0, double(h - 1)};
  const double cos_par = std::cos(p.par_ang * 3.14159265358979323846 / 180.0);
  const double mx = p.out_margin * w, my = p.out_margin * h;
  for (int s = 0; s < 4; ++s) {
    const cv::Point2d a = q[s], b = q[(s + 1) % 4];
    const cv::Point2d d = b - a;
    const double len = std::hypot(d.x, d.y);
    if (!(len > 1e-6)) continue;
    const cv::Point2d n(-d.y / len, d.x / len);
    const cv::Point2d mid = (a + b) * 0.5;
    int best = -1;
    double best_gap = 0;
    for (int e = 0; e < 4; ++e) {
      // The absolute value accepts normals pointing either way along the edge's.
      if (std::abs(n.x * en[e].x + n.y * en[e].y) < cos_par) continue;
      // The edge must lie beyond the side, seen from the quad's centre.
      const double side_pos = en[e].x * mid.x + en[e].y * mid.y;
      const double centre_pos = en[e].x * c.x + en[e].y * c.y;
      const double gap = (er[e] - side_pos) * (side_pos > centre_pos ? 1.0 : -1.0);
      // In an image 1000 wide, a side at x = 100 with the centre at 500 has gap 100 to the left
      // edge, while the right edge fails the product test. Sides within 2 pixels of the edge are
      // left alone.
      if ((er[e] - centre_pos) * (side_pos - centre_pos) <= 0 || gap <= 2.0) continue;
      if (best < 0 || gap < best_gap) {
        best = e;
        best_gap = gap;
      }
    }
    if (best < 0) continue;
    // Neighbouring sides: q[s-1]-q[s] and q[s+1]-q[s+2], extended to the edge.
    cv::Point2d n1, n2;
    double r1, r2;
    if (!LineThrough(q[(s + 3) % 4], q[s], n1, r1) ||
        !LineThrough(q[(s + 1) % 4], q[(s + 2) % 4], n2, r2))
      continue;
    Quad v = q;
    if (!IntersectLines(n1, r1, en[best], er[best], v[s]) ||
        !IntersectLines(n2, r2, en[best], er[best], v[(s + 1) % 4]))
      continue;
    bool inside = true;
    for (const cv::Point2d& pt : v) {
      inside = inside && pt.x > -mx && pt.x < w + mx && pt.y > -my && pt.y < h + my;
    }
    // Neighbouring sides that converge may cross before they reach the edge, which would give a
    // twisted quad, so the shape is tested again.
    if (inside && IsConvex(v) && PolyArea(v) > 0) out.push_back(v);
  }
  return out;
}

// The shift by diag makes negative positions valid indices. With diag 500, -500 gives 0, 3.4 gives
// 503 and 2000 is held at 1001. Non-finite positions give 0.
int MergedLines::BinIndex(double t) const {
  const double top = 2.0 * diag + 1.0;
  const double v = RoundEven(t) + diag;
  if (!std::isfinite(v) || v < 0.0) return 0;
  return static_cast<int>(std::min(v, top));
}

// Difference of two running totals, so lo must not exceed hi; LineCoverage orders them first.
double MergedLines::Covered(std::size_t k, double lo, double hi) const {
  return double(cum[k][BinIndex(hi)]) - double(cum[k][BinIndex(lo)]);
}

// On false, v is left as it was.
bool LabAt(const cv::Mat& labf, const cv::Point2d& pt, cv::Vec3f& v) {
  // Compared before rounding, so that no far or undefined point wraps into
  // the image.
  if (!(pt.x > -0.5 && pt.x < labf.cols - 0.5 && pt.y > -0.5 && pt.y < labf.rows - 0.5)) {
    return false;
  }
  const int x = std::min(static_cast<int>(std::lround(pt.x)), labf.cols - 1);
  const int y = std::min(static_cast<int>(std::lround(pt.y)), labf.rows - 1);
  v = labf.at<cv::Vec3f>(y, x);
  return true;
}

// Each channel's median is taken separately, so the result may be none of the input colours. An
// even count takes the upper middle value: 10, 20, 30, 40 give 30. Empty input gives zeros.
cv::Vec3f MedianLab(const std::vector<cv::Vec3f>& colours) {
  cv::Vec3f m(0, 0, 0);
  if (colours.empty()) return m;
  std::vector<float> ch(colours.size());
  for (int k = 0; k < 3; ++k) {
    for (std::size_t i = 0; i < colours.size(); ++i) ch[i] = colours[i][k];
    std::nth_element(ch.begin(), ch.begin() + ch.size() / 2, ch.end());
    m[k] = ch[ch.size() / 2];
  }
  return m;
}

double LitLightness(const std::vector<cv::Vec3f>& paper) {
  if (paper.empty()) return 0.0;
  std::vector<float> light(paper.size());
  for (std::size_t i = 0; i < paper.size(); ++i) light[i] = paper[i][0];
  // Always a valid index for non-empty input; four samples use index 3, their maximum.
  const std::size_t upper = light.size() * 3 / 4;
  std::nth_element(light.begin(), light.begin() + upper, light.end());
  return light[upper] + 5.0;
}

bool LooksLikePaper(const cv::Vec3f& v, bool on_print, const cv::Vec3f& paper, double lit,
                    double light, const FinderParams& p, double dl) {
  const double chroma = std::hypot(v[1] - paper[1], v[2] - paper[2]);
  // Ink is darker than paper, so lightness is ignored on print and the chroma tolerance doubled.
  if (on_print) return chroma <= 2 * p.frame_paper_de;
  const bool light_source = v[0] >= light && v[0] > lit;
  // A negative dl selects the default. With paper at 180, lit 205, light 240, dl 30 and matching
  // chroma, 150 and 230 pass while 149 and 245 fail.
  return !light_source && v[0] >= paper[0] - (dl >= 0 ? dl : p.frame_paper_dl) &&
         chroma <= p.frame_paper_de;
}

}  // namespace rectilux::find::detail
