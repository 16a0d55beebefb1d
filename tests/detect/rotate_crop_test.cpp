// Quarter turns, pre-rotation and pre-crop band arithmetic.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "common/failure.h"
#include "detect/detect.h"

namespace rectilux::detect {
namespace {

using frame::CutEdges;
using frame::EdgePixels;
using frame::EdgesFit;
using frame::RotateImage;

// 3 x 2 image whose pixels are all different.
cv::Mat Numbered(int rows = 2, int cols = 3) {
  cv::Mat m(rows, cols, CV_8UC3);
  // The last two channels hold x and y, so a pixel tells where it came from while both stay below
  // 256. Larger images repeat values, and the 801-row one is checked for its size only.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(y * 10 + x, x, y);
  return m;
}

bool Same(const cv::Mat& a, const cv::Mat& b) {
  // Size and type come first because cv::norm throws on matrices that differ in them.
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The destination starts empty, so an angle that RotateImage ignores gives an empty matrix, which
// cannot equal the source. The checks at 0 and 360 thus prove that a copy is made.
cv::Mat Turned(const cv::Mat& src, int angle) {
  cv::Mat dst;
  RotateImage(src, dst, angle);
  return dst;
}

TEST(RotateImage, QuarterTurnIsClockwiseOnScreen) {
  const cv::Mat src = Numbered();
  const cv::Mat cw = Turned(src, 90);
  // cv::Size is width first: 3 wide by 2 high becomes 2 wide by 3 high. The assertion stops the
  // test before pixels are read from a wrong shape.
  ASSERT_EQ(cw.size(), cv::Size(2, 3));
  // The bottom-left pixel of the source ends at the top-left.
  EXPECT_EQ(cw.at<cv::Vec3b>(0, 0), src.at<cv::Vec3b>(1, 0));
  EXPECT_EQ(cw.at<cv::Vec3b>(0, 1), src.at<cv::Vec3b>(0, 0));
  const cv::Mat ccw = Turned(src, 270);
  EXPECT_EQ(ccw.at<cv::Vec3b>(0, 0), src.at<cv::Vec3b>(0, 2));
  const cv::Mat half = Turned(src, 180);
  EXPECT_EQ(half.at<cv::Vec3b>(0, 0), src.at<cv::Vec3b>(1, 2));
}

TEST(RotateImage, EquivalentAnglesAndRoundTrips) {
  // Unequal sides make a mix-up of rows and columns show.
  const cv::Mat src = Numbered(4, 7);
  EXPECT_TRUE(Same(Turned(src, -90), Turned(src, 270)));
  EXPECT_TRUE(Same(Turned(src, -270), Turned(src, 90)));
  EXPECT_TRUE(Same(Turned(src, -180), Turned(src, 180)));
  for (int angle : {0, 360, -360}) EXPECT_TRUE(Same(Turned(src, angle), src)) << angle;
  cv::Mat image = src.clone();
  for (int i = 0; i < 4; ++i) image = Turned(image, 90);
  EXPECT_TRUE(Same(image, src));
  EXPECT_TRUE(Same(Turned(Turned(src, 90), -90), src));
  EXPECT_TRUE(Same(Turned(Turned(src, 180), 180), src));
}

TEST(RotateImage, WritesCorrectlyWhateverTheDestinationHolds) {
  const cv::Mat src = Numbered(4, 7);
  const cv::Mat expected = Turned(src, 180);
  // A destination of the right size holding other pixels.
  cv::Mat dst(src.size(), src.type(), cv::Scalar(9, 9, 9));
  RotateImage(src, dst, 180);
  EXPECT_TRUE(Same(dst, expected));
  // Source and destination the same matrix.
  for (int angle : {90, 180, 270, -90}) {
    // A fresh clone for each angle keeps src intact for the comparison. Quarter turns also change
    // the shape, so the result cannot simply overwrite the source's layout.
    cv::Mat self = src.clone();
    RotateImage(self, self, angle);
    EXPECT_TRUE(Same(self, Turned(src, angle))) << angle;
  }
}

TEST(RotateImage, OtherAnglesLeaveTheDestination) {
  const cv::Mat src = Numbered();
  // Size and type both differ from the source's, so a reallocation would show as well as a changed
  // pixel.
  cv::Mat dst(5, 5, CV_8UC1, cv::Scalar(7));
  RotateImage(src, dst, 45);
  EXPECT_EQ(dst.size(), cv::Size(5, 5));
  EXPECT_EQ(dst.at<uchar>(0, 0), 7);
}

TEST(PreRotateStage, TurnsTheWorkingImageWithoutTouchingSharedPixels) {
  Settings settings;
  settings.rotpre.given = true;
  settings.rotpre.angle = 180;
  const cv::Mat input = Numbered(4, 6);
  // Assigning a cv::Mat shares its pixels, so only a clone can show whether the input was altered.
  // A half turn keeps the size, which is the case where writing into the shared buffer would be
  // possible.
  const cv::Mat kept = input.clone();
  cv::Mat working = input;  // shares pixels with `input`
  PreRotateStage(working, settings);
  EXPECT_TRUE(Same(working, Turned(kept, 180)));
  EXPECT_TRUE(Same(input, kept));
  settings.rotpre.angle = -90;
  working = cv::Mat(3, 8, CV_8UC3, cv::Scalar::all(1));
  PreRotateStage(working, settings);
  EXPECT_EQ(working.size(), cv::Size(3, 8));
}

TEST(EdgePixels, RatiosTruncateAndCountsStayCounts) {
  struct Case {
    EdgeAmounts amounts;
    cv::Size size;
    PixelEdges expected;
  };
  // Amounts are in the order top, bottom, left, right. Those below 1 are ratios, of the height for
  // the first two and of the width for the last two; from 1.0 up they are pixel counts with the
  // fraction cut off. A count too large for an int stops at 2147483647.
  const Case cases[] = {
      {{0.25, 0, 0, 0}, {10, 1000}, {250, 0, 0, 0}},
      {{0.29, 0, 0, 0}, {10, 100}, {28, 0, 0, 0}},  // 0.29 * 100 is 28.999...
      {{1.0, 37.9, 0, 0}, {10, 100}, {1, 37, 0, 0}},
      {{0.1, 0.1, 0.2, 0.2}, {1000, 800}, {80, 80, 200, 200}},
      {{0.001, 0, 0.0009, 0}, {1000, 800}, {0, 0, 0, 0}},  // below one pixel
      {{1e30, 0, 0, 0}, {10, 10}, {2147483647, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(EdgePixels(c.amounts, c.size), c.expected);
}

TEST(PreCrop, OversizeStopsAndTheInnerRectangleIsCopied) {
  Settings settings;
  settings.crop.given = true;
  settings.crop.amounts = {0.5, 0.5, 0, 0};
  const cv::Mat even(800, 10, CV_8UC3, cv::Scalar::all(0));
  try {
    PreCropPixels(even, settings);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), "Error: crop oversize\n");
    EXPECT_EQ(f.stream(), Stream::Err);
    EXPECT_EQ(f.status(), 1);
  }
  // Half of 800 twice leaves no row, which is oversize; half of 801 truncates to 400 twice and
  // leaves one row.
  cv::Mat odd = Numbered(801, 10);
  PreCropStage(odd, settings);
  EXPECT_EQ(odd.size(), cv::Size(10, 1));

  // The 1 means one pixel, not the whole height. From 12 x 10 there remain 12 - 3 - 4 = 5 columns
  // and 10 - 1 - 2 = 7 rows, starting at source row 1, column 3.
  settings.crop.amounts = {1, 2, 3, 4};
  const cv::Mat source = Numbered(10, 12);
  cv::Mat working = source;
  PreCropStage(working, settings);
  ASSERT_EQ(working.size(), cv::Size(5, 7));
  EXPECT_EQ(working.at<cv::Vec3b>(0, 0), source.at<cv::Vec3b>(1, 3));
  working.setTo(cv::Scalar::all(255));  // a deep copy: the source is untouched
  EXPECT_EQ(source.at<cv::Vec3b>(1, 3), Numbered(10, 12).at<cv::Vec3b>(1, 3));

  settings.crop.amounts = {0, 0, 6, 6};  // left + right == W
  EXPECT_THROW(PreCropPixels(source, settings), Failure);
  // In 32 bits the two maxima would wrap round to -2 and seem to fit into 10 rows, so the sum has
  // to be formed in a wider type.
  EXPECT_FALSE(EdgesFit({2147483647, 2147483647, 0, 0}, {10, 10}));
}

}  // namespace
}  // namespace rectilux::detect
