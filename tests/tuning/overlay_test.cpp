// Overlay drawings: colours and positions of the drawn marks, thickness
// helpers and the corner legend.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "support/scripted_session.h"
#include "tuning/overlay.h"

namespace rectilux::tuning {
namespace {

const cv::Vec3b kCyanPx(255, 255, 0);
const cv::Vec3b kBluePx(255, 0, 0);
const cv::Vec3b kGreenPx(0, 255, 0);
const cv::Vec3b kRedPx(0, 0, 255);
const cv::Vec3b kYellowPx(0, 255, 255);
const cv::Vec3b kBlackPx(0, 0, 0);

cv::Mat Black(int w = 200, int h = 200) { return cv::Mat(h, w, CV_8UC3, cv::Scalar::all(0)); }

Corners Square() {
  return {cv::Point2d(50, 50), cv::Point2d(150, 50), cv::Point2d(50, 150), cv::Point2d(150, 150)};
}

TEST(AutoThickness, FollowsWidthWithIntegerDivision) {
  struct Case {
    int width;
    int expected;
  } cases[] = {{5, 1}, {500, 1}, {599, 1}, {600, 1}, {800, 2}, {1000, 3}, {1199, 3}, {4000, 18}};
  for (const Case& c : cases) {
    EXPECT_EQ(AutoOverlayThickness(c.width), c.expected) << c.width;
    EXPECT_EQ(AutoCornerThickness(c.width), c.expected) << c.width;
  }
}

TEST(OutlineFigure, DotsSidesAndProlongations) {
  cv::Mat image = Black();
  OutlineFigure(image, Square(), 3, 1000);
  // Corner dots are cyan, drawn over the sides.
  for (const cv::Point2d& c : Square()) {
    EXPECT_EQ(image.at<cv::Vec3b>(cv::Point(c)), kCyanPx) << c;
  }
  // Dot radius 3: one pixel in from the side centre line at distance 2 is
  // still cyan.
  EXPECT_EQ(image.at<cv::Vec3b>(52, 50), kCyanPx);
  // Sides are yellow, mid-way and across their thickness.
  EXPECT_EQ(image.at<cv::Vec3b>(50, 100), kYellowPx);   // top
  EXPECT_EQ(image.at<cv::Vec3b>(51, 100), kYellowPx);   // top, 1 px below centre
  EXPECT_EQ(image.at<cv::Vec3b>(150, 100), kYellowPx);  // bottom
  EXPECT_EQ(image.at<cv::Vec3b>(100, 50), kYellowPx);   // left
  EXPECT_EQ(image.at<cv::Vec3b>(100, 150), kYellowPx);  // right
  // All eight prolongations are red and run to the image border.
  EXPECT_EQ(image.at<cv::Vec3b>(50, 10), kRedPx);    // beyond TL along the top
  EXPECT_EQ(image.at<cv::Vec3b>(50, 190), kRedPx);   // beyond TR along the top
  EXPECT_EQ(image.at<cv::Vec3b>(10, 50), kRedPx);    // beyond TL along the left
  EXPECT_EQ(image.at<cv::Vec3b>(190, 50), kRedPx);   // beyond BL along the left
  EXPECT_EQ(image.at<cv::Vec3b>(10, 150), kRedPx);   // beyond TR along the right
  EXPECT_EQ(image.at<cv::Vec3b>(190, 150), kRedPx);  // beyond BR along the right
  EXPECT_EQ(image.at<cv::Vec3b>(150, 0), kRedPx);    // beyond BL along the bottom
  EXPECT_EQ(image.at<cv::Vec3b>(150, 199), kRedPx);  // beyond BR along the bottom
  // Inside and off the lines nothing is drawn.
  EXPECT_EQ(image.at<cv::Vec3b>(100, 100), kBlackPx);
  EXPECT_EQ(image.at<cv::Vec3b>(10, 10), kBlackPx);
  EXPECT_EQ(image.at<cv::Vec3b>(55, 100), kBlackPx);  // outside the 3 px top side
}

TEST(OutlineFigure, ReachLimitsProlongationsAndThicknessOne) {
  cv::Mat image = Black();
  OutlineFigure(image, Square(), 1, 20);
  EXPECT_EQ(Tone(image.at<cv::Vec3b>(50, 35)), kRedPx);    // 15 px beyond TL
  EXPECT_EQ(Tone(image.at<cv::Vec3b>(50, 20)), kBlackPx);  // 30 px beyond: past the reach
  EXPECT_EQ(Tone(image.at<cv::Vec3b>(175, 150)), kBlackPx);
  EXPECT_EQ(Tone(image.at<cv::Vec3b>(165, 150)), kRedPx);
  EXPECT_EQ(Tone(image.at<cv::Vec3b>(52, 100)), kBlackPx);  // a 1 px side is 1 px wide
  EXPECT_EQ(Tone(image.at<cv::Vec3b>(50, 100)), kYellowPx);
}

TEST(OutlineFigure, TiltedQuadrilateralProlongsAlongItsSides) {
  cv::Mat image = Black(300, 300);
  // Top side rises by 1 px per 4 px to the right.
  Corners c = {cv::Point2d(100, 100), cv::Point2d(200, 75), cv::Point2d(100, 200),
               cv::Point2d(200, 200)};
  OutlineFigure(image, c, 2, 1000);
  EXPECT_EQ(image.at<cv::Vec3b>(62, 252), kRedPx);  // beyond TR on the top line
  EXPECT_EQ(image.at<cv::Vec3b>(125, 0), kRedPx);   // beyond TL on the top line
}

TEST(OutlineFigure, CornerPointsAreRoundedHalvesToEven) {
  cv::Mat image = Black();
  // 60.5 rounds to 60 and 141.5 to 142.
  Corners c = {cv::Point2d(60.5, 60.5), cv::Point2d(141.5, 60.5), cv::Point2d(60.5, 141.5),
               cv::Point2d(141.5, 141.5)};
  OutlineFigure(image, c, 1, 0);
  EXPECT_EQ(image.at<cv::Vec3b>(60, 60), kCyanPx);
  EXPECT_EQ(image.at<cv::Vec3b>(60, 142), kCyanPx);
  EXPECT_EQ(image.at<cv::Vec3b>(142, 60), kCyanPx);
  EXPECT_EQ(image.at<cv::Vec3b>(142, 142), kCyanPx);
  EXPECT_NE(image.at<cv::Vec3b>(61, 61), kCyanPx);
}

TEST(OutlineFigure, CornersOutsideOrDegenerateDrawWithoutFailing) {
  cv::Mat image = Black();
  Corners outside = {cv::Point2d(-40, 50), cv::Point2d(150, 50), cv::Point2d(50, 150),
                     cv::Point2d(250, 400)};
  EXPECT_NO_THROW(OutlineFigure(image, outside, 3, 1000));
  EXPECT_EQ(image.at<cv::Vec3b>(50, 100), kYellowPx);
  // Coinciding corners and corners far beyond the int range.
  const double far = 1e15;
  Corners degenerate = {cv::Point2d(50, 50), cv::Point2d(50, 50), cv::Point2d(far, -far),
                        cv::Point2d(std::numeric_limits<double>::infinity(), 3)};
  cv::Mat image2 = Black();
  EXPECT_NO_THROW(OutlineFigure(image2, degenerate, 3, 1000));
  EXPECT_EQ(image2.at<cv::Vec3b>(50, 50), kCyanPx);
}

TEST(Segments, DetectionOverlayIsEdgeMapWithCyanSegments) {
  cv::Mat edges(100, 100, CV_8UC1, cv::Scalar(0));
  edges.at<uchar>(90, 90) = 255;
  cv::Mat display = DetectionOverlay(edges, {cv::Vec4i(10, 20, 80, 20)}, 1);
  ASSERT_EQ(display.type(), CV_8UC3);
  EXPECT_EQ(display.at<cv::Vec3b>(90, 90), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(Tone(display.at<cv::Vec3b>(20, 50)), kCyanPx);
  EXPECT_EQ(display.at<cv::Vec3b>(23, 50), kBlackPx);
  EXPECT_EQ(edges.at<uchar>(20, 50), 0);  // the edge map itself is untouched
}

TEST(Segments, ClassifiedAndCandidateColoursFollowSwitches) {
  const std::vector<cv::Vec4i> segments = {cv::Vec4i(10, 50, 190, 50),   // direction 0
                                           cv::Vec4i(30, 10, 30, 190)};  // direction 90
  struct Case {
    double theta, range;
    bool h_on, v_on;
    cv::Vec3b at_horizontal, at_vertical;
  } cases[] = {
      {45, 90, true, true, kBluePx, kGreenPx},
      {45, 90, false, true, kBlackPx, kGreenPx},
      {45, 90, true, false, kBluePx, kBlackPx},
      {0, 90, true, true, kGreenPx, kBluePx},   // the classes swap
      {45, 0, true, true, kBlackPx, kBlackPx},  // range 0 drops everything
  };
  for (const Case& c : cases) {
    cv::Mat image = Black();
    DrawClassified(image, segments, c.theta, c.range, c.h_on, c.v_on, 1);
    EXPECT_EQ(Tone(image.at<cv::Vec3b>(50, 100)), c.at_horizontal) << c.theta << "," << c.range;
    EXPECT_EQ(Tone(image.at<cv::Vec3b>(100, 30)), c.at_vertical) << c.theta << "," << c.range;
  }
  detect::LineLists lists;
  lists.horizontal = {segments[0]};
  lists.vertical = {segments[1]};
  cv::Mat image = Black();
  DrawCandidates(image, lists, true, true, 3);
  EXPECT_EQ(image.at<cv::Vec3b>(51, 100), kBluePx);
  EXPECT_EQ(image.at<cv::Vec3b>(100, 31), kGreenPx);
  image = Black();
  DrawCandidates(image, lists, false, false, 3);
  EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);
}

// Rows of the legend whose pixels are exactly grey 200 over a long run: the
// underline stroke (anti-aliased label edges give only isolated 200s).
int UnderlineRuns(const cv::Mat& legend, int row_from, int row_to) {
  int runs = 0;
  for (int y = row_from; y < row_to; ++y) {
    int run = 0, best = 0;
    for (int x = 0; x < legend.cols; ++x) {
      run = legend.at<uchar>(y, x) == 200 ? run + 1 : 0;
      best = std::max(best, run);
    }
    if (best >= 20) ++runs;
  }
  return runs;
}

TEST(CornerLegend, UnderlinesExactlyTheMarkedLabel) {
  const Corners c = Square();
  const int label_y[4] = {50, 150, 250, 350};
  for (int marked = 0; marked <= 4; ++marked) {
    cv::Mat legend = CornerLegend(c, marked);
    ASSERT_EQ(legend.size(), cv::Size(500, 500));
    ASSERT_EQ(legend.type(), CV_8UC1);
    for (int i = 0; i < 4; ++i) {
      const int runs = UnderlineRuns(legend, label_y[i] - 30, label_y[i] + 20);
      if (marked == i + 1) {
        EXPECT_GT(runs, 0) << "marked " << marked << " label " << i;
      } else {
        EXPECT_EQ(runs, 0) << "marked " << marked << " label " << i;
      }
    }
    double max = 0;
    cv::minMaxLoc(legend, nullptr, &max);
    EXPECT_EQ(max, 255);
  }
  // An out-of-range mark underlines nothing.
  EXPECT_EQ(UnderlineRuns(CornerLegend(c, 7), 0, 500), 0);
}

TEST(CornerLegend, CoordinatesAreTruncatedTowardZero) {
  Corners c = Square();
  c[kBottomLeft] = cv::Point2d(120.9, -4.7);
  cv::Mat legend = CornerLegend(c, 0);
  cv::Mat expected(500, 500, CV_8UC1, cv::Scalar(0));
  auto text = [&](const char* s, int y) {
    cv::putText(expected, s, cv::Point(25, y), cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(255), 2,
                cv::LINE_AA);
  };
  text("Top-Left", 50);
  text("(50,50)", 100);
  text("Top-Right", 150);
  text("(150,50)", 200);
  text("Bottom-Left", 250);
  text("(120,-4)", 300);
  text("Bottom-Right", 350);
  text("(150,150)", 400);
  EXPECT_EQ(cv::norm(legend, expected, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace rectilux::tuning
