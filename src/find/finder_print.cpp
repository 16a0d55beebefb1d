// Print as evidence of a page.
//
// A blank rectangle with four clean sides (a poster on a wall, a box, a
// coloured card) can outscore a printed sheet held before it whose side
// runs out of the photo or is bent in the hand. A document carries print;
// a winner with none gives way to a printed, paper-bright hypothesis that
// scores not far below it.
#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "find/finder_internal.h"

namespace rectilux::find::detail {
namespace {

// Share of the quad's inside, shrunk towards its centre, marked in `print`.
double PrintShare(const cv::Mat& print, const Quad& q, double shrink) {
  cv::Point2d c(0, 0);
  for (const cv::Point2d& pt : q) c += pt * 0.25;
  std::vector<cv::Point> poly;
  for (const cv::Point2d& pt : q) {
    const cv::Point2d s = c + (pt - c) * (1 - shrink);
    poly.emplace_back(static_cast<int>(std::lround(std::clamp(s.x, -1e6, 1e6))),
                      static_cast<int>(std::lround(std::clamp(s.y, -1e6, 1e6))));
  }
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

}  // namespace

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
