// Overlay drawings of the detection displays and the corner panel: segments,
// candidate lines, the outline quadrilateral with its prolonged sides, and
// the corner legend. Everything draws on display copies only.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.h"
#include "detect/detect.h"

namespace rectilux::tuning {

// Mark colours (blue, green, red).
inline const cv::Scalar kCyan(255, 255, 0);               // segments, corner dots
inline const cv::Scalar kBlue(255, 0, 0);                 // horizontal candidates
inline const cv::Scalar kGreen(0, 255, 0);                // vertical candidates
inline const cv::Scalar kRed(0, 0, 255);                  // prolongations of the outline sides
inline const cv::Scalar kYellow(0, 255, 255);             // outline sides
inline const cv::Scalar kWhite(255, 255, 255);            // legend text
inline const cv::Scalar kGrey200 = cv::Scalar::all(200);  // legend underline

// Automatic overlay thickness on the detection image: max(1, P/200 - 2),
// integer division, P the processing width in pixels.
int AutoOverlayThickness(int processing_width);
// Automatic corner-panel thickness: max(1, W/200 - 2), W the working width.
int AutoCornerThickness(int working_width);

// Anti-aliased line of `thickness` pixels between two whole-pixel points.
void DrawLine(cv::Mat& image, cv::Point a, cv::Point b, const cv::Scalar& colour, int thickness);
// Draws each segment (x1, y1, x2, y2) as a line.
void DrawSegments(cv::Mat& image, const std::vector<cv::Vec4i>& segments, const cv::Scalar& colour,
                  int thickness);

// Detection-panel display: the edge map as BGR with every segment in cyan.
cv::Mat DetectionOverlay(const cv::Mat& edges, const std::vector<cv::Vec4i>& segments,
                         int thickness);
// Classification display: on `image`, the segments classified with
// `theta`/`range` (degrees), horizontal ones in blue when `horizontal_on`,
// then vertical ones in green when `vertical_on`; dropped ones not at all.
void DrawClassified(cv::Mat& image, const std::vector<cv::Vec4i>& segments, double theta,
                    double range, bool horizontal_on, bool vertical_on, int thickness);
// Candidate lists: horizontal in blue, then vertical in green, per switch.
void DrawCandidates(cv::Mat& image, const detect::LineLists& lines, bool horizontal_on,
                    bool vertical_on, int thickness);

// The outline quadrilateral: the eight prolongations (red) from each corner
// `reach` pixels outward along both of its sides, the four sides (yellow)
// and a dot of radius `thickness` at each corner (cyan). Corner coordinates
// are rounded to whole pixels. A prolongation whose side has no direction
// (two coinciding corners) is left out; lines are cut to +-2^20 pixels
// before rounding, so corners millions of pixels away draw quickly.
void OutlineFigure(cv::Mat& image, const Corners& corners, int thickness, double reach);

// The corner legend: a new 500 x 500 8-bit one-channel black image with the
// four corner names and their coordinates (truncated toward zero) in grey
// 255; the marked corner (1 top-left .. 4 bottom-right, 0 none) underlined
// in grey 200.
cv::Mat CornerLegend(const Corners& corners, int marked);

}  // namespace rectilux::tuning
