// Page finder for cluttered photos: proposes page quadrilaterals from long
// straight lines and from paper-like regions, scores each one by the
// evidence along its four sides, refines the best ones and returns the
// winner. A plain function of the image; all parameters are in FinderParams.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.h"
#include "find/finder_params.h"

namespace rectilux::find {

// What the finder saw, for inspection. Coordinates are in the pixels of the
// image given to FindPage.
struct FinderDebug {
  // Merged lines as two far-apart points on each line.
  std::vector<std::pair<cv::Point2d, cv::Point2d>> lines;
  // Every hypothesis as a closed polygon (clockwise), with its final score
  // and whether it came from lines (true) or regions (false).
  std::vector<std::array<cv::Point2d, 4>> hypotheses;
  std::vector<double> scores;
  std::vector<bool> from_lines;
  int winner = -1;        // index into hypotheses, -1 when there were none
  double score = 0.0;     // the winner's score
  bool credible = false;  // score reached FinderParams::min_score, or the
                          // page was found from its print alone
};

// A page found, with how sure the finder is of it: 0 (at the least
// credible score, or found from its print alone, see
// FinderParams::print_alone) to 1. See Confidence.
struct FoundPage {
  Corners corners;
  double confidence = 0.0;
};

// Finds the page in an 8-bit image (one, three or four channels; BGR
// order). Returns the corners in the image's pixels, ordered top-left,
// top-right, bottom-left, bottom-right, or nothing when no page is credible.
// Corners may lie a little outside the image when the page is cut by it.
// Throws Failure::Error for an image that is empty or not 8-bit.
std::optional<Corners> FindPage(const cv::Mat& image, const FinderParams& params = {},
                                FinderDebug* debug = nullptr);
// The same, with the confidence of the answer.
std::optional<FoundPage> FindPageWithConfidence(const cv::Mat& image,
                                                const FinderParams& params = {},
                                                FinderDebug* debug = nullptr);

// The confidence of a page whose score is `score`: 0 below min_score, rising
// towards 1 as 1 - exp(-(score - min_score) / confidence_scale).
double Confidence(double score, const FinderParams& p);

// The photo with the merged lines (grey), the three best hypotheses (thin,
// cyan, magenta, yellow) and the found page (thick red) drawn on it.
cv::Mat DrawFinderDebug(const cv::Mat& image, const FinderDebug& debug,
                        const std::optional<Corners>& found);

// Orders four points top-left, top-right, bottom-left, bottom-right:
// clockwise around their centroid, starting with the smallest x + y.
Corners OrderCorners(const std::array<cv::Point2d, 4>& points);

// "1,x,y,x,y,x,y,x,y": -pos in mode 1, whole pixels rounded, TL TR BL BR.
std::string PosModeOneText(const Corners& corners);

}  // namespace rectilux::find
