// Detection image sizes, blur, median, edge thresholds, edge maps and the
// Hough segment parameters.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "detect/detect.h"

namespace rectilux::detect {
namespace {

cv::Mat Flat(int rows, int cols, int value) {
  return cv::Mat(rows, cols, CV_8UC3, cv::Scalar::all(value));
}

TEST(PrepareDetection, SizesScaleAndCorrectionFactors) {
  const DetectionFrame f = PrepareDetection(Flat(3000, 4000, 9), 1000);
  EXPECT_EQ(f.P, 1000);
  EXPECT_EQ(f.Hp, 750);
  EXPECT_EQ(f.s, 4.0);
  EXPECT_EQ(f.cx, 1.0);
  EXPECT_EQ(f.cy, 1.0);
  EXPECT_EQ(f.image.size(), cv::Size(1000, 750));
  EXPECT_EQ(f.image.type(), CV_8UC3);

  // Truncated height: the vertical factor compensates.
  const DetectionFrame g = PrepareDetection(Flat(1001, 3000, 9), 1000);
  EXPECT_EQ(g.Hp, 333);
  EXPECT_DOUBLE_EQ(g.cy, (1001 / 3.0) / 333);
  EXPECT_GT(g.cy, 1.0);

  // procw 0: the image's own width, at least 5 (the image is enlarged).
  const DetectionFrame own = PrepareDetection(Flat(40, 30, 9), 0);
  EXPECT_EQ(own.P, 30);
  EXPECT_EQ(own.Hp, 40);
  const DetectionFrame narrow = PrepareDetection(Flat(6, 3, 9), 0);
  EXPECT_EQ(narrow.P, 5);
  EXPECT_EQ(narrow.Hp, 10);
  EXPECT_LT(narrow.s, 1.0);
  EXPECT_EQ(narrow.image.size(), cv::Size(5, 10));
}

TEST(PrepareDetection, TooLowOrTooLargeStopsCleanly) {
  try {
    PrepareDetection(Flat(1, 5000, 9), 1000);  // 1 row over 5 scale steps
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), "Error: image is too low for the processing width\n");
    EXPECT_EQ(f.stream(), Stream::Err);
  }
  try {
    PrepareDetection(Flat(5000, 1, 9), 1000);  // 1000 x 5,000,000 pixels
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), "Error: detection image is too large\n");
  }
}

// Tiny and extreme images go through the whole edge and line chain without
// an OpenCV error.
TEST(DetectionChain, TinyImagesPassEveryStep) {
  struct Case {
    cv::Size size;
    int procw;
  };
  const Case cases[] = {{{1, 1}, 0}, {{1, 1}, 25}, {{2, 2}, 0},    {{2, 2}, 7},   {{5, 1}, 0},
                        {{3, 7}, 0}, {{3, 7}, 5},  {{1, 5000}, 0}, {{50, 10}, 5}, {{700, 3}, 400}};
  for (const Case& c : cases) {
    cv::Mat image(c.size, CV_8UC3);
    cv::randu(image, 0, 256);
    const DetectionFrame frame = PrepareDetection(image, c.procw);
    ASSERT_EQ(frame.image.size(), cv::Size(frame.P, frame.Hp));
    for (int g : {0, 1, 3, 25}) {
      const DetectionImages images = BlurredCopies(frame.image, g);
      for (double method = 1; method <= 8; ++method) {
        const cv::Mat edges = EdgeMap(images, method, -1);
        ASSERT_EQ(edges.size(), cv::Size(frame.P, frame.Hp));
        const auto segments = FindSegments(edges, 1, frame.P);
        const LineLists lines = ClassifyLines(segments, 45, 90, frame.P, frame.Hp);
        EXPECT_GE(lines.horizontal.size(), 2u);
        EXPECT_GE(lines.vertical.size(), 2u);
      }
      EXPECT_NO_THROW(EdgeMap(images, 40, 120));
    }
  }
}

TEST(BlurredCopies, GrayConversionAndKernel) {
  cv::Mat image = Flat(20, 20, 0);
  image.at<cv::Vec3b>(10, 10) = cv::Vec3b(255, 255, 255);
  const DetectionImages none = BlurredCopies(image, 0);
  EXPECT_EQ(none.gray.type(), CV_8UC1);
  EXPECT_EQ(none.gray.at<uchar>(10, 10), 255);
  EXPECT_NE(none.colour.data, image.data);  // a deep copy
  const DetectionImages one = BlurredCopies(image, 1);
  EXPECT_EQ(cv::norm(one.colour, image, cv::NORM_INF), 0);
  const DetectionImages three = BlurredCopies(image, 3);
  EXPECT_LT(three.gray.at<uchar>(10, 10), 255);
  EXPECT_GT(three.gray.at<uchar>(10, 11), 0);
  EXPECT_GT(three.colour.at<cv::Vec3b>(9, 9)[0], 0);
}

TEST(GrayMedian, UpperMedianOfAllPixels) {
  EXPECT_EQ(GrayMedian((cv::Mat_<uchar>(1, 4) << 1, 9, 3, 7)), 7);  // even n: upper
  EXPECT_EQ(GrayMedian((cv::Mat_<uchar>(1, 5) << 5, 1, 4, 2, 3)), 3);
  EXPECT_EQ(GrayMedian((cv::Mat_<uchar>(1, 1) << 42)), 42);
  // A view with gaps between its rows.
  cv::Mat big = (cv::Mat_<uchar>(3, 3) << 1, 2, 100, 3, 4, 100, 100, 100, 100);
  EXPECT_EQ(GrayMedian(big(cv::Rect(0, 0, 2, 2))), 3);
}

TEST(EdgeThresholds, MethodsTable) {
  const cv::Mat hundred(10, 10, CV_8UC1, cv::Scalar(100));
  struct Case {
    double method;
    EdgeSource source;
    double t1, t2;
  };
  const Case cases[] = {
      {1, EdgeSource::Gray, 67, 133},
      {2, EdgeSource::Colour, 67, 133},
      {7, EdgeSource::Gray, -66, 68},
      {8, EdgeSource::Colour, -66, 68},
  };
  for (const Case& c : cases) {
    const EdgeThresholds t = EdgeThresholdsFor(hundred, c.method, -1);
    EXPECT_EQ(t.source, c.source) << c.method;
    EXPECT_NEAR(t.t1, c.t1, 1e-9) << c.method;
    EXPECT_NEAR(t.t2, c.t2, 1e-9) << c.method;
  }
  const cv::Mat bright(10, 10, CV_8UC1, cv::Scalar(200));
  EXPECT_EQ(EdgeThresholdsFor(bright, 1, -1).t2, 255);  // 1.33 * 200 capped
  EXPECT_NEAR(EdgeThresholdsFor(bright, 1, -1).t1, 134, 1e-9);

  // Otsu methods: half and a tenth of the Otsu value.
  cv::Mat split(10, 10, CV_8UC1, cv::Scalar(40));
  split(cv::Rect(0, 0, 5, 10)).setTo(200);
  cv::Mat discarded;
  const double o = cv::threshold(split, discarded, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  EXPECT_EQ(EdgeThresholdsFor(split, 3, -1).t1, 0.5 * o);
  EXPECT_EQ(EdgeThresholdsFor(split, 4, -1).source, EdgeSource::Colour);
  EXPECT_EQ(EdgeThresholdsFor(split, 5, -1).t1, 0.1 * o);
  EXPECT_EQ(EdgeThresholdsFor(split, 6, -1).t2, o);

  const EdgeThresholds explicit_pair = EdgeThresholdsFor(split, 40, 120);
  EXPECT_EQ(explicit_pair.source, EdgeSource::Colour);
  EXPECT_EQ(explicit_pair.t1, 40);
  EXPECT_EQ(explicit_pair.t2, 120);
  EXPECT_EQ(EdgeThresholdsFor(split, 1.5, -1).source, EdgeSource::None);
  EXPECT_EQ(EdgeThresholdsFor(split, 9, -1).source, EdgeSource::None);
}

TEST(EdgeMap, GrayAndColourSources) {
  // A step visible only in the blue channel: the gray image barely shows it,
  // the colour source finds it.
  cv::Mat image = Flat(60, 60, 128);
  image(cv::Rect(30, 0, 30, 60)).setTo(cv::Scalar(255, 128, 128));
  const DetectionImages images = BlurredCopies(image, 0);
  const cv::Mat gray_edges = EdgeMap(images, 60, 200);  // explicit: colour source
  EXPECT_GT(cv::countNonZero(gray_edges), 50);
  EXPECT_EQ(cv::countNonZero(EdgeMap(images, 1, -1)), 0);  // gray step of ~14 only
  const cv::Mat colour = EdgeMap(images, 2, -1);
  EXPECT_GT(cv::countNonZero(colour), 50);
  // Only 0 and 255.
  cv::Mat other = (colour != 0) & (colour != 255);
  EXPECT_EQ(cv::countNonZero(other), 0);
  // Unknown method number: no edges.
  EXPECT_EQ(cv::countNonZero(EdgeMap(images, 0, -1)), 0);
}

TEST(FindSegments, MinimumLengthAndGapFollowTheProcessingWidth) {
  // Two horizontal runs of `length` pixels with `gap` empty pixels between.
  auto find = [](int length, int gap) {
    cv::Mat edges = cv::Mat::zeros(100, 1000, CV_8UC1);
    cv::line(edges, {100, 50}, {100 + length - 1, 50}, cv::Scalar(255));
    if (gap > 0)
      cv::line(edges, {100 + length + gap, 50}, {100 + 2 * length + gap - 1, 50}, cv::Scalar(255));
    return FindSegments(edges, 20, 1000);
  };
  EXPECT_TRUE(find(100, 0).empty());  // 100 pixels span 99: shorter than P/10
  ASSERT_EQ(find(101, 0).size(), 1u);
  // A gap of P/30 = 33 pixels is bridged, 34 are not.
  const auto bridged = find(150, 33);
  ASSERT_EQ(bridged.size(), 1u);
  EXPECT_EQ(bridged[0], cv::Vec4i(100, 50, 432, 50));
  const auto broken = find(150, 34);
  ASSERT_FALSE(broken.empty());
  EXPECT_EQ(broken[0], cv::Vec4i(100, 50, 249, 50));
  EXPECT_TRUE(FindSegments(cv::Mat::zeros(50, 50, CV_8UC1), 1, 50).empty());
  EXPECT_TRUE(FindSegments(cv::Mat(), 1, 50).empty());
}

}  // namespace
}  // namespace rectilux::detect
