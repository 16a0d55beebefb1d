// Page detection: pre-rotation, pre-crop (on the quarter turns and edge
// bands of frame/frame.h), the detection image and edge map,
// line segments and their classification, the outline and the corner points.
// Plain functions; the tuning panels call them again from their kept input.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "cli/settings.h"
#include "common/geometry.h"
#include "common/text_sink.h"
#include "frame/frame.h"

namespace rectilux::detect {

// ---- Pre-rotation and pre-crop -------------------------------------------

// Batch stages: replace the working image.
void PreRotateStage(cv::Mat& working, const Settings& settings);
// Pixel counts of -crop for the working image; throws "Error: crop oversize".
PixelEdges PreCropPixels(const cv::Mat& working, const Settings& settings);
void PreCropStage(cv::Mat& working, const Settings& settings);

// ---- Detection image and edge map ----------------------------------------

// The reduced copy of the working image on which detection runs.
struct DetectionFrame {
  int P = 0;        // processing width, pixels
  int Hp = 0;       // processing height, pixels
  double s = 1.0;   // scale: working width / P
  double cx = 1.0;  // horizontal correction factor (W / s) / P
  double cy = 1.0;  // vertical correction factor (H / s) / Hp
  cv::Mat image;    // the working image resized to P x Hp (8-bit BGR)
};

// Sizes and resize for a processing width (-procw value; 0 = image width,
// raised to 5). Throws Failure::Error("Error: image is too low for the
// processing width") when the processing height would be 0, and
// "Error: detection image is too large" above 2^28 pixels.
DetectionFrame PrepareDetection(const cv::Mat& working, int procw);

// Colour copy and gray image of the detection image, both blurred with a
// g x g Gaussian kernel unless g is 0. Throws Failure::Error("Error: blur
// kernel is larger than the detection image") when g exceeds both its sides
// and 255.
struct DetectionImages {
  cv::Mat colour;
  cv::Mat gray;
};
DetectionImages BlurredCopies(const cv::Mat& detection_image, int g);

// Upper median of an 8-bit one-channel image (value at index n/2 in order).
double GrayMedian(const cv::Mat& gray);

// Which image an edge method runs Canny on, and its two thresholds.
enum class EdgeSource { None, Gray, Colour };
struct EdgeThresholds {
  EdgeSource source = EdgeSource::None;  // None: not a method number 1..8
  double t1 = 0;
  double t2 = 0;
};
// Thresholds for the edge setting (`second` negative: `first` is a method
// number), derived from the gray image's median or Otsu value.
EdgeThresholds EdgeThresholdsFor(const cv::Mat& gray, double first, double second);

// Edge map (0/255, P x Hp) for the edge setting: `second` negative means
// `first` is a method number 1..8, else two explicit thresholds. Any other
// method number gives a map without edges.
cv::Mat EdgeMap(const DetectionImages& images, double first, double second);

// Probabilistic Hough segments with minimum length P/10 and gap P/30.
std::vector<cv::Vec4i> FindSegments(const cv::Mat& edges, int line_threshold, int P);

// The detection chain, shared by the batch run and the detection panel:
// the blurred copies and edge map of a prepared frame for -gblur and -canny,
// then the segments for -line.
cv::Mat EdgesOf(const DetectionFrame& frame, int g, double first, double second);
struct Detection {
  DetectionFrame frame;
  cv::Mat edges;
  std::vector<cv::Vec4i> segments;
};
// The whole chain on the working image with the settings' values.
Detection Detect(const cv::Mat& working, const Settings& settings);

// ---- Classification --------------------------------------------------------

double SegmentAngle(const cv::Vec4i& segment);  // degrees in [0, 360)
enum class LineClass { Horizontal, Vertical, Dropped };
LineClass ClassifySegment(const cv::Vec4i& segment, double theta, double range);

struct LineLists {
  std::vector<cv::Vec4i> horizontal;  // sorted top to bottom
  std::vector<cv::Vec4i> vertical;    // sorted left to right
};
// Classifies, fills in image borders so each list has at least two lines,
// and sorts both lists.
LineLists ClassifyLines(const std::vector<cv::Vec4i>& segments, double theta, double range, int P,
                        int Hp);

// ---- Outline ---------------------------------------------------------------

// Point at distance f beyond G on the ray from F through G.
cv::Point2d ExtendBeyond(const cv::Point2d& F, const cv::Point2d& G, double f);
// Crossing of the lines through a horizontal and a vertical segment; for
// parallel lines a point 4*d beyond the midpoints of their end points.
cv::Point2d LineIntersection(const cv::Vec4i& horizontal, const cv::Vec4i& vertical, double d);
// Reach length sqrt((P + cx)^2 + (Hp + cy)^2).
double ReachLength(const DetectionFrame& frame);

// 0-based line indices: t from the top of the horizontal list, b from its
// bottom, l from the left of the vertical list, r from its right.
struct OutlineIndices {
  int t = 0;
  int b = 0;
  int l = 0;
  int r = 0;
};
// -outline positions to indices; throws Failure::OutLine("Error: line
// position is out of range") when one is outside the lists.
OutlineIndices OutlinePositions(const Settings& settings, const LineLists& lines);
// Moves one of two indices that name the same line (applied per pass).
OutlineIndices SameLineRule(OutlineIndices indices, const LineLists& lines);
Corners OutlineCorners(const LineLists& lines, const OutlineIndices& indices, double d);
// "OutlineTop-Bottom,nH,OutlineLeft-Right,nV"
std::string OutlineCountsLine(const LineLists& lines);

// ---- Corner points ----------------------------------------------------------

// Range check in the detection frame; throws Failure::OutLine("Error: corner
// Point is out of range").
void CheckCornerRange(const Corners& corners, const DetectionFrame& frame);
// Throws Failure::Error("Error: quadrilateral is not convex") unless both
// diagonals strictly cross.
void CheckConvexQuadrilateral(const Corners& corners);
// Detection frame to working frame, keeping border corners on the border.
Corners ScaleToWorking(const Corners& corners, const DetectionFrame& frame, cv::Size working);
// -pos mode 0: adds the offsets; mode 1: the corners from the values.
Corners ApplyPos(const Corners& corners, const Settings& settings, cv::Size working);
// "PosTopLeft,x,y,PosTopRight,x,y,PosBottomLeft,x,y,PosBottomRight,x,y"
std::string PosEchoLine(const Corners& corners);

}  // namespace rectilux::detect
