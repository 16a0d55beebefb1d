// Internal stages of the page finder, shared by its source files and tests.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "find/finder_params.h"

namespace rectilux::find::detail {

// Cyclic quadrilateral, clockwise in image coordinates (y down).
using Quad = std::array<cv::Point2d, 4>;

// Indices that sort `values` ascending, ties and all, in exactly the order
// that an introspective quicksort with median-of-three pivots and insertion
// sort below 16 elements gives (the order the prototype's ranking produced).
std::vector<int> ArgsortAscending(const std::vector<double>& values);
// The same for descending order (sorts the negated values).
std::vector<int> ArgsortDescending(const std::vector<double>& values);

// Floating-point remainder with the sign of the divisor (result in [0, b)).
double FloorMod(double a, double b);
// Round half to even, as the prototype's rounding does.
inline double RoundEven(double v) { return std::nearbyint(v); }

// Long straight lines merged from line segments (image A pixels).
struct MergedLines {
  std::vector<cv::Point2d> n;   // unit normal
  std::vector<double> r;        // offset: n . p = r on the line
  std::vector<cv::Point2d> u;   // unit direction (n.y, -n.x)
  std::vector<double> support;  // pixels covered by member segments
  // Cumulative coverage per line along u in 1-pixel bins, offset by `diag`:
  // cum[k][i] is the covered length in bins below i - diag.
  std::vector<std::vector<float>> cum;
  int diag = 0;
  // The first n_quad lines passed the orientation cap and make the line
  // quads; the rest are the other lines with enough support, best first,
  // which only the side completion looks at.
  std::size_t n_quad = 0;
  std::size_t size() const { return r.size(); }
  // Covered length between positions lo and hi along line k (rounded bins).
  double Covered(std::size_t k, double lo, double hi) const;
  // Bin of position t (rounded half to even, clipped to the table).
  int BinIndex(double t) const;
};

// Features of image A.
struct Features {
  cv::Mat gray;  // 8-bit
  cv::Mat lab;   // 8-bit Lab
  cv::Mat labf;  // Lab blurred sigma 1.5, CV_32FC3
  cv::Mat gx;    // CV_32F, grey levels per pixel
  cv::Mat gy;
  // The neutral grey image (NeutralGrey) blurred sigma 1, CV_32F, and its
  // gradients like gx, gy; all empty where the photo has neither light
  // coloured nor dark grey ground.
  cv::Mat neutral, nx, ny;
  // Dark strokes (PrintMap), where the finder looks at print; else empty.
  cv::Mat print;
};
Features ComputeFeatures(const cv::Mat& bgr_a);
// The same with the grey image (cv::COLOR_BGR2GRAY of bgr_a) given.
Features ComputeFeatures(const cv::Mat& bgr_a, const cv::Mat& gray);
// The same with the neutral grey image (NeutralGrey; may be empty) for
// its own gradients.
Features ComputeFeatures(const cv::Mat& bgr_a, const cv::Mat& gray, const cv::Mat& neutral);
// On a bright photo whose ground is coloured (median grey at least
// neutral_min_grey, median colourfulness at least neutral_min_chroma): the
// grey level less neutral_k times the pixel's colourfulness (largest less
// smallest of B, G, R), in which a white page stands out from light
// coloured tiles of its own brightness. On a dark photo of grey ground
// with something coloured on it (colour_max_grey, colour_max_chroma,
// colour_min_peak): the grey level plus colour_k times the colourfulness,
// in which a coloured card stands out from ground of its own lightness.
// Empty on other photos.
cv::Mat NeutralGrey(const cv::Mat& bgr_a, const cv::Mat& gray, const FinderParams& p);
// The histogram of an 8-bit image, counted once for several statistics.
struct Levels8 {
  explicit Levels8(const cv::Mat& gray);
  // Mean of the two middle values for an even count.
  double Median() const;
  // The grey level at quantile q (0 to 1).
  int Quantile(double q) const;

  long long count[256] = {0};
  long long n = 0;

 private:
  // The level of the k-th smallest value (from 0).
  int Nth(long long k) const;
};
// Median of an 8-bit image (mean of the two middle values for an even count).
double Median8(const cv::Mat& gray);
// Otsu's threshold of the histogram bins [first, last): the bin t that ends
// the lower class, with the largest variance between the classes [first, t]
// and (t, last); -1 where no two bins are filled.
int OtsuThreshold(const double* hist, int first, int last);

// Line-segment detection and merging; empty when no line qualifies. The
// segments of `neutral` (NeutralGrey), when not empty, join those of the
// grey image.
MergedLines DetectLines(const cv::Mat& gray, const FinderParams& p,
                        const cv::Mat& neutral = cv::Mat());

// Quads from two pairs of roughly opposite lines, best first by the cheap
// coverage rank; at most n_line_quads of them.
std::vector<Quad> LineQuads(const MergedLines& lines, int w, int h, const FinderParams& p);

// Quads with two sides along the frame edge from pairs of lines: two
// roughly parallel lines between two opposite frame edges, and two
// crossing lines with the frame corner they open towards. At most
// frame_line_quads of them, best first by the coverage of their two line
// sides and their area.
std::vector<Quad> FrameLineQuads(const MergedLines& lines, int w, int h, const FinderParams& p);

// Side completion: the best hypotheses again, each side tried on every
// line of the pool roughly parallel to it and covering part of it, the
// neighbouring sides kept, for complete_rounds rounds. Appends the quads
// that improved, with their scores, to `quads` and `scores`. Hypothesis
// `also` (the print page, whose sides are guessed from its print) is
// completed too where it is not among the best; its completed quad is then
// appended only where keep_also accepts it.
void CompleteSides(const Features& f, const MergedLines& lines, const FinderParams& p,
                   std::vector<Quad>& quads, std::vector<double>& scores, int also = -1,
                   const std::function<bool(const Quad&)>& keep_also = {});

// Quads from paper masks and closed edge contours.
std::vector<Quad> RegionQuads(const Features& f, const FinderParams& p);

// The mask of the paper class of a blurred grey image levelled by a fitted
// light plane (none where no paper step stands out).
std::vector<cv::Mat> LevelledPaperMasks(const cv::Mat& gray_blur, const FinderParams& p);
// Convex hull of a contour reduced to four corners, or false.
bool ContourToQuad(const std::vector<cv::Point>& contour, Quad& out);

// Scores of clockwise quads on image A.
struct ScoreTerms {
  std::array<double, 4> edge{}, contrast{}, cov{}, far{}, cont{}, brighter{};
  // Sides along the frame edge credited as the page running out of the
  // photo (see FinderParams::frame_cut_w).
  std::array<bool, 4> frame{};
  double sides = 0, area = 0, angle = 0, score = 0;
};
std::vector<double> ScoreQuads(const std::vector<Quad>& quads, const Features& f,
                               const MergedLines& lines, const FinderParams& p,
                               std::vector<ScoreTerms>* terms = nullptr);

// Robust refit of each side on the gradient of image B (quad in B pixels).
Quad RefineQuad(const Quad& q, const cv::Mat& gx, const cv::Mat& gy, int reach,
                const FinderParams& p);

// Final placement of the corners of a quad (B pixels) on the colour image
// B: sides refitted to colour-step edge points, each corner from lines
// fitted near it; the quad unchanged where the evidence is too weak.
Quad PlaceCorners(const Quad& q, const cv::Mat& bgr_b, const FinderParams& p);

// The quad with each side moved out over a coloured band printed to the
// page's edge beyond it, where there is one (image A pixels).
Quad ExtendBands(const Quad& q, const Features& f, const FinderParams& p);

// Dark strokes on the grey image A (print, handwriting): 255 where marked.
cv::Mat PrintMap(const cv::Mat& gray, const FinderParams& p);
// Outline of a page found from its print: the largest block of print,
// reduced to four corners, with each side moved out to the first lasting
// colour step beyond it; false where there is no such block. `marks`, when
// given, receives the print the blocks are made of: `print` without nets
// and long thin lines (grout, ruled lines).
// `box`, when given, receives the rotated box around the print where the
// page's outline runs through print (see page_box), and is reset otherwise.
bool PrintPageQuad(const Features& f, const cv::Mat& print, const FinderParams& p, Quad& page,
                   cv::Mat* marks = nullptr, std::optional<Quad>* box = nullptr);
// The quad with each side moved out to the first lasting colour step
// within page_reach of the shorter neighbouring side (where there is one).
Quad PushToFaintEdges(const Quad& q, const Features& f, const FinderParams& p);
// The print page (index `page`, -1 for none) instead of winner j where the
// winner leaves part of the page's print out (see print_page) or crosses
// the page (see cross_ratio), or a hypothesis where the winner is a ruled
// sheet under the page (see sheet_ratio); `marks` as made by
// PrintPageQuad. `box`
// (-1 for none) is the rotated box around the print, which may take the
// winner's place on the same terms.
int PreferPrintPage(const Features& f, const cv::Mat& print, const cv::Mat& marks,
                    const std::vector<Quad>& quads, const std::vector<double>& scores, int j,
                    int page, int box, const FinderParams& p);
// Whether the print page stands as a page of its own: page-shaped, with
// none of its sides running through print (`marks` as made by
// PrintPageQuad).
bool PrintPageStands(const Features& f, const cv::Mat& marks, const Quad& page,
                     const FinderParams& p);
// Whether a side of the quad runs through print: rows just beyond it hold
// print on paper of the inside's colour. The side of a fold facet or of a
// block printed on the page does, a page's own sides do not. The lightness
// step counts `light_weight` where a row beyond is mostly print (see
// cut_light_weight). `print` is the print map or the marks made by
// PrintPageQuad.
bool RunsThroughPrint(const Features& f, const cv::Mat& print, const Quad& q, const FinderParams& p,
                      double light_weight = 1.0);
// The straddle_top best hypotheses lose straddle_w of their score where a
// side of theirs cuts marks of print in two on paper of the inside's colour
// (see straddle_w). `marks` as made by PrintPageQuad, or the print map.
void RankDownSidesThroughPrint(const Features& f, const cv::Mat& marks,
                               const std::vector<Quad>& quads, std::vector<double>& scores,
                               const FinderParams& p);
// The winner j, or a printed, paper-bright page-shaped hypothesis scoring
// at least print_ratio of it when the winner has no print inside.
int PreferPrinted(const Features& f, const MergedLines& lines, const cv::Mat& print,
                  const std::vector<Quad>& quads, const std::vector<double>& scores, int j,
                  const FinderParams& p);
// The winner with each side drawn along the page's print (margin_print of
// a row marked within margin_print_rows inside it) moved out over the
// page's margin to its faint side (see MarginDepth).
Quad PushMargins(const Quad& q, const Features& f, const cv::Mat& print, const FinderParams& p);
// The quad with each side that cuts off print moved out over the paper
// beyond it, to where the paper's colour ends past the last print.
Quad ExtendOverPrint(const Quad& q, const Features& f, const cv::Mat& print, const FinderParams& p);

// Colour of the Lab image `labf` at the pixel nearest to pt; false (v
// untouched) where that pixel is outside the image.
bool LabAt(const cv::Mat& labf, const cv::Point2d& pt, cv::Vec3f& v);
// Median of each channel of the colours (the upper middle value of an even
// count); black for none.
cv::Vec3f MedianLab(const std::vector<cv::Vec3f>& colours);
// The lightness of the lit part of paper samples (Lab): their upper
// quartile, 5 levels added; 0 for none.
double LitLightness(const std::vector<cv::Vec3f>& paper);
// Whether the colour v (Lab) is paper of colour `paper`: on print (on_print),
// of about its chroma (within twice frame_paper_de); otherwise of its chroma
// (within frame_paper_de), no more than frame_paper_dl darker (a shadow on
// it), and not a light source: as light as `light` and lighter than the
// paper's lit part `lit`. A `dl` of 0 or more takes the place of
// frame_paper_dl.
bool LooksLikePaper(const cv::Vec3f& v, bool on_print, const cv::Vec3f& paper, double lit,
                    double light, const FinderParams& p, double dl = -1);

// Whether the segment a-b runs along one edge of a w x h image (within 1.5
// pixels of the first or last column or row).
bool OnFrameEdge(const cv::Point2d& a, const cv::Point2d& b, int w, int h);
// Variants of a quad with one side moved out onto a frame edge roughly
// parallel to it (the page runs out of the photo there): the neighbouring
// sides are extended to that edge. At most one variant per side.
std::vector<Quad> FrameVariants(const Quad& q, int w, int h, const FinderParams& p);

// Whether a quad on a w x h image can be a page: finite corners, convex
// (so not crossing itself), its shortest side at least sliver_side of the
// image's short side and at least sliver_ratio of its longest side.
bool IsPageShape(const Quad& q, int w, int h, const FinderParams& p);

// How far the paper around quad q reaches, on a grid over the photo
// (image A): the share of the grid outside q; of the points outside, those
// away from q (fill_gap) within print as dense as text (`marks`, else
// f.print; fill_window, fill_dense), and those with such print within
// fill_reach of the photo's width and height, and the same share of the
// grid's outer rows and columns; of the unmarked points outside, those of
// paper like q's (the points inside q clear of print, or all of the
// photo's where q holds too few or is a dark or coloured block); and of a
// ring just inside each frame edge, the least share of paper and the
// largest of dense print.
struct FillStats {
  double out_share = 0, print_out = 0, paper_out = 0, ring_min = 0, ring_print = 0;
  double print_cover = 0, ring_cover = 0;
  double in_dense = 0;       // share of the points inside the answer within dense print
  double strokes = 0;        // share of all the points on print (f.print)
  cv::Vec3f paper{0, 0, 0};  // the paper's Lab colour (8-bit)
  bool paper_light = false;  // light and nearly neutral (fill_light)
  double lit = 0;            // the lightness of the paper's lit part
};
// Within `region` (a convex polygon on A), where given, the grid and the
// rings take only the points inside it.
FillStats MeasureFill(const Features& f, const cv::Mat& marks, const Quad& q, const FinderParams& p,
                      const std::vector<cv::Point2d>* region = nullptr);
// Whether those shares show a page filling the photo (FinderParams::fill_ring).
bool FillsFrame(const FillStats& st, const FinderParams& p);
// A page running out of the photo on every side (FinderParams::cut_max),
// for the answer q whose fill shares on the whole photo are `whole`: its
// outline, whose sides not seen touch the frame from outside, the fill
// shares of the frame cut by the sides seen, and its confidence; none where
// no side cuts the frame so or the frame cut so is not a page filling it.
struct CutFrame {
  Quad quad;
  FillStats fill;
  double confidence = 0;
};
// Where `weak` (the answer barely credible or not at all), the frame cut
// so need not hold print beyond the answer, only strokes on cut_weak of
// it (sparse handwriting): its sides, with the ground beyond them, are the
// better evidence. The confidence is then half as much.
std::optional<CutFrame> CutFramePage(const Features& f, const MergedLines& lines,
                                     const cv::Mat& marks, const Quad& q, const FillStats& whole,
                                     const FinderParams& p, bool weak = false);

double PolyArea(const Quad& q);  // signed; positive when clockwise (y down)
bool IsConvex(const Quad& q);
// One Sutherland-Hodgman step: the part of a convex polygon where
// side(point) >= 0.
template <class Side>
std::vector<cv::Point2d> ClipBySide(const std::vector<cv::Point2d>& poly, Side side) {
  std::vector<cv::Point2d> out;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const cv::Point2d pt = poly[i], next = poly[(i + 1) % poly.size()];
    const double sp = side(pt), sn = side(next);
    if (sp >= 0) out.push_back(pt);
    if ((sp >= 0) != (sn >= 0)) out.push_back(pt + (next - pt) * (sp / (sp - sn)));
  }
  return out;
}
// Part of a polygon inside a convex polygon (of either orientation).
std::vector<cv::Point2d> ClipToConvex(std::vector<cv::Point2d> poly,
                                      const std::vector<cv::Point2d>& clipper);
double PolygonArea(const std::vector<cv::Point2d>& poly);  // unsigned
// Area of the overlap of two convex quads (of either orientation).
double OverlapArea(const Quad& a, const Quad& b);
// Line through two points as n . p = r (n a unit normal, 90 degrees
// counter-clockwise of b - a in image coordinates); false for coincident points.
bool LineThrough(const cv::Point2d& a, const cv::Point2d& b, cv::Point2d& n, double& r);
// Crossing of lines n1 . p = r1 and n2 . p = r2; false when nearly parallel.
bool IntersectLines(const cv::Point2d& n1, double r1, const cv::Point2d& n2, double r2,
                    cv::Point2d& out);

}  // namespace rectilux::find::detail
