// Output size, margins, the warp into the frame, trim and after-rotation on
// small synthetic images with known answers.
#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "correct/correct.h"

namespace rectilux::correct {
namespace {

// A BGR image where every pixel differs from its neighbours: blue = x,
// green = y, red = x + y (all modulo 256).
cv::Mat Gradient(int width, int height) {
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, (x + y) % 256);
    }
  }
  return image;
}

bool SameImage(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Runs `call`, which must throw a Failure with exactly this text and stream.
void ExpectFailure(const std::function<void()>& call, const std::string& line, Stream stream) {
  try {
    call();
    ADD_FAILURE() << "no failure for " << line;
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), line + "\n");
    EXPECT_EQ(f.stream(), stream);
    EXPECT_EQ(f.status(), 1);
  }
}

Corners Quad(cv::Point2d tl, cv::Point2d tr, cv::Point2d bl, cv::Point2d br) {
  return {tl, tr, bl, br};
}

TEST(AutoOutputSize, MeanOfOppositeEdgesPlusOneRoundedHalfUp) {
  // Edges 399 and 299 give 400 x 300.
  EXPECT_EQ(AutoOutputSize(Quad({10, 20}, {409, 20}, {10, 319}, {409, 319})), cv::Size(400, 300));
  // Trapezoid: top 300, bottom 400 -> floor(350 + 1.5) = 351; the slanted
  // sides are sqrt(50^2 + 100^2) = 111.80 -> 113.
  EXPECT_EQ(AutoOutputSize(Quad({50, 0}, {350, 0}, {0, 100}, {400, 100})), cv::Size(351, 113));
  // The image's own corners give the image size.
  EXPECT_EQ(AutoOutputSize(ImageCorners(640, 480)), cv::Size(640, 480));
}

TEST(OutputSizeStage, FieldsOrAutomaticAndSliderMaxima) {
  const Corners page = Quad({10, 20}, {409, 20}, {10, 319}, {409, 319});  // auto 400 x 300
  struct Case {
    int width, height, width_max, height_max;
    OutputSize expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0, {400, 300, 800, 600}},
      {0, 500, 0, 0, {400, 500, 800, 600}},            // width automatic
      {3000, 2000, 100, 100, {3000, 2000, 100, 100}},  // the panel raises 100 to the size
      {640, 0, 0, 7, {640, 300, 800, 7}},
  };
  for (const Case& c : cases) {
    Settings s;
    s.outsize.given = true;
    s.outsize.width = c.width;
    s.outsize.height = c.height;
    s.outsize.width_max = c.width_max;
    s.outsize.height_max = c.height_max;
    const OutputSize got = OutputSizeStage(page, s);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
    EXPECT_EQ(got.width_max, c.expected.width_max);
    EXPECT_EQ(got.height_max, c.expected.height_max);
  }
}

TEST(MarginPixels, PixelsAndNegatedRatiosOfTheOutputSize) {
  const cv::Size page(400, 300);
  struct Case {
    EdgeAmounts amounts;
    PixelEdges expected;
  };
  const Case cases[] = {
      {{10, 10, 20, 20}, {10, 10, 20, 20}},
      {{-0.1, -0.1, -0.05, -0.05}, {30, 30, 20, 20}},   // ratios of H and of W
      {{-1.0, 0, 0, 0}, {300, 0, 0, 0}},                // "1.0": a band as high as the page
      {{1, 0, 0, 0}, {1, 0, 0, 0}},                     // "1": one row
      {{-0.0, 0, -0.999, 2.9}, {0, 0, 399, 2}},         // truncated toward zero
      {{-1e12, 1e12, 0, 0}, {INT_MAX, INT_MAX, 0, 0}},  // saturated, never overflowing
  };
  for (const Case& c : cases) EXPECT_EQ(MarginPixels(c.amounts, page), c.expected);
}

TEST(MarginSliderMaxima, AutomaticScaledWorkingSizeAndRaisedToMargins) {
  // 800 x 600 page inside a 1000 x 800 photo: edges 799 (top, bottom), 599
  // (left, right). MTB = floor(600 * 800 / 600.5) = 799, MLR = floor(800 *
  // 1000 / 800.5) = 999.
  const Corners page = Quad({100, 100}, {899, 100}, {100, 699}, {899, 699});
  const cv::Size working(1000, 800);
  const cv::Size output(800, 600);
  Settings s;
  s.margin.given = true;
  cv::Size2i m = MarginSliderMaxima(s, page, working, output, {});
  EXPECT_EQ(m.height, 799);
  EXPECT_EQ(m.width, 999);

  // Field 8 = 50 with a top margin of 80: "M_Top" and "M_Bottom" reach 80.
  // An explicit 0 stays 0 while no margin exceeds it.
  s.margin.vertical_max = 50;
  s.margin.horizontal_max = 0;
  m = MarginSliderMaxima(s, page, working, output, {80, 20, 0, 0});
  EXPECT_EQ(m.height, 80);
  EXPECT_EQ(m.width, 0);
  m = MarginSliderMaxima(s, page, working, output, {0, 0, 3, 9});
  EXPECT_EQ(m.height, 50);
  EXPECT_EQ(m.width, 9);
}

TEST(BackgroundColour, BlueGreenRedZero) {
  EXPECT_EQ(BackgroundColour(255, 128, 1), cv::Scalar(1, 128, 255, 0));
}

TEST(WarpToFrame, MarginsPlaceThePageAndFillBeyondThePhotograph) {
  // The whole photograph is the page: the margins lie entirely beyond it.
  const cv::Mat src = Gradient(400, 300);
  const cv::Scalar white = BackgroundColour(255, 255, 255);
  const cv::Mat frame = WarpToFrame(src, ImageCorners(400, 300), {400, 300}, {10, 10, 20, 20},
                                    white, cv::INTER_LINEAR);
  ASSERT_EQ(frame.size(), cv::Size(440, 320));
  ASSERT_EQ(frame.type(), CV_8UC3);
  // Page rectangle corners at (20,10), (419,10), (20,309), (419,309).
  EXPECT_EQ(frame.at<cv::Vec3b>(10, 20), src.at<cv::Vec3b>(0, 0));
  EXPECT_EQ(frame.at<cv::Vec3b>(10, 419), src.at<cv::Vec3b>(0, 399));
  EXPECT_EQ(frame.at<cv::Vec3b>(309, 20), src.at<cv::Vec3b>(299, 0));
  EXPECT_EQ(frame.at<cv::Vec3b>(309, 419), src.at<cv::Vec3b>(299, 399));
  EXPECT_TRUE(SameImage(frame(cv::Rect(20, 10, 400, 300)), src));
  // Every band pixel is the background colour.
  EXPECT_EQ(cv::countNonZero(frame.rowRange(0, 10).reshape(1) != 255), 0);
  EXPECT_EQ(cv::countNonZero(frame.colRange(420, 440).reshape(1) != 255), 0);

  // Default colour: black.
  const cv::Mat black = WarpToFrame(src, ImageCorners(400, 300), {400, 300}, {5, 5, 5, 5},
                                    BackgroundColour(0, 0, 0), cv::INTER_LINEAR);
  EXPECT_EQ(black.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
}

TEST(WarpToFrame, MarginBandShowsSurroundingsUpToThePhotographEdge) {
  // Page (50,50)-(149,149) inside a 200 x 200 photo, 80-pixel margins: the
  // band shows 50 pixels of photo, then 30 pixels of background.
  const cv::Mat src = Gradient(200, 200);
  const cv::Scalar blue = BackgroundColour(0, 0, 255);
  const cv::Mat frame = WarpToFrame(src, Quad({50, 50}, {149, 50}, {50, 149}, {149, 149}),
                                    {100, 100}, {80, 80, 80, 80}, blue, cv::INTER_NEAREST);
  ASSERT_EQ(frame.size(), cv::Size(260, 260));
  EXPECT_EQ(frame.at<cv::Vec3b>(30, 30), src.at<cv::Vec3b>(0, 0));   // photo corner
  EXPECT_EQ(frame.at<cv::Vec3b>(35, 40), src.at<cv::Vec3b>(5, 10));  // surroundings
  EXPECT_EQ(frame.at<cv::Vec3b>(229, 229), src.at<cv::Vec3b>(199, 199));
  EXPECT_EQ(frame.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 0, 0));  // beyond the photo
  EXPECT_EQ(frame.at<cv::Vec3b>(130, 250), cv::Vec3b(255, 0, 0));
}

TEST(WarpToFrame, ExactImageCornersGiveADeepCopy) {
  const cv::Mat src = Gradient(37, 23);
  const cv::Mat out =
      WarpToFrame(src, ImageCorners(37, 23), {37, 23}, {}, cv::Scalar(), cv::INTER_LANCZOS4);
  EXPECT_TRUE(SameImage(out, src));
  EXPECT_NE(out.data, src.data);
}

TEST(WarpToFrame, WholeImageScaledToTheOutputSize) {
  // A uniform photo scaled to half size stays uniform away from the edges,
  // where the Lanczos taps reach past the photo into the background.
  const cv::Mat src(120, 160, CV_8UC3, cv::Scalar(10, 20, 30));
  const cv::Mat out = WarpToFrame(src, ImageCorners(160, 120), {80, 60}, {},
                                  cv::Scalar(255, 255, 255), cv::INTER_LANCZOS4);
  ASSERT_EQ(out.size(), cv::Size(80, 60));
  const cv::Mat inner = out(cv::Rect(3, 3, 74, 54));
  EXPECT_EQ(cv::norm(inner, cv::Mat(inner.size(), CV_8UC3, cv::Scalar(10, 20, 30)), cv::NORM_INF),
            0);
}

TEST(WarpToFrame, TinyAndOversizedFrames) {
  const cv::Mat src = Gradient(50, 40);
  const Corners page = Quad({5, 5}, {44, 6}, {4, 34}, {45, 35});
  // One-pixel sizes collapse the page rectangle; the warp still delivers.
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(1, 40), cv::Size(60, 1)}) {
    const cv::Mat out = WarpToFrame(src, page, size, {}, cv::Scalar(), cv::INTER_LANCZOS4);
    EXPECT_EQ(out.size(), size);
  }
  ExpectFailure(
      [&] {
        WarpToFrame(src, page, {100000, 100000}, {}, cv::Scalar(), 1);
      },
      "Error: output image is too large", Stream::Err);
  ExpectFailure(
      [&] {
        WarpToFrame(src, page, {100, 100}, {INT_MAX, INT_MAX, 0, 0}, cv::Scalar(), 1);
      },
      "Error: output image is too large", Stream::Err);
}

TEST(WarpToFrame, VeryWideSourceWarpsOnlyAsACopy) {
  const cv::Mat src(1, kMaxWarpSourceSide, CV_8UC3, cv::Scalar(1, 2, 3));
  const cv::Size size(kMaxWarpSourceSide, 1);
  EXPECT_TRUE(
      SameImage(WarpToFrame(src, ImageCorners(size.width, 1), size, {}, cv::Scalar(), 4), src));
  ExpectFailure(
      [&] {
        WarpToFrame(src, ImageCorners(size.width, 1), {100, 1}, {}, cv::Scalar(), 4);
      },
      "Error: input image is too large for the perspective warp", Stream::Err);
}

TEST(Trim, PixelCountsMeasuredOnTheFrame) {
  struct Case {
    cv::Size frame;
    EdgeAmounts amounts;
    PixelEdges expected;
  };
  const Case cases[] = {
      {{440, 320}, {0.1, 0.1, 0.1, 0.1}, {32, 32, 44, 44}},
      {{100, 100}, {0.29, 0, 0, 0}, {28, 0, 0, 0}},  // 0.29 * 100 is just below 29
      {{100, 100}, {1, 0, 0, 2.5}, {1, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    Settings s;
    s.trim.given = true;
    s.trim.amounts = c.amounts;
    EXPECT_EQ(TrimPixels(cv::Mat(c.frame, CV_8UC3), s), c.expected);
  }
}

TEST(Trim, StageCutsTheInnerRectangle) {
  const cv::Mat frame = Gradient(440, 320);
  Settings s;
  s.trim.given = true;
  s.trim.amounts = {0.1, 0.1, 0.1, 0.1};
  cv::Mat working = frame;
  TrimStage(working, s);
  EXPECT_TRUE(SameImage(working, frame(cv::Rect(44, 32, 352, 256))));
  EXPECT_TRUE(working.isContinuous());

  // Nothing to cut: the same pixels.
  s.trim.amounts = {};
  working = frame;
  TrimStage(working, s);
  EXPECT_TRUE(SameImage(working, frame));
}

TEST(Trim, OversizeGoesToStandardOutput) {
  const cv::Mat frame(100, 80, CV_8UC3);
  for (const EdgeAmounts a :
       {EdgeAmounts{0.5, 0.5, 0, 0}, EdgeAmounts{0, 0, 40, 40}, EdgeAmounts{1e12, 1e12, 0, 0}}) {
    Settings s;
    s.trim.given = true;
    s.trim.amounts = a;
    cv::Mat working = frame;
    ExpectFailure([&] { TrimStage(working, s); }, "Error: trim oversize", Stream::Out);
  }
}

TEST(AfterRotate, QuarterTurnsAndTheirDirection) {
  const cv::Mat src = Gradient(352, 256);
  Settings s;
  s.rotaft.given = true;

  s.rotaft.angle = 90;  // clockwise: the bottom-left pixel comes to the top-left
  cv::Mat working = src;
  AfterRotateStage(working, s);
  ASSERT_EQ(working.size(), cv::Size(256, 352));
  EXPECT_EQ(working.at<cv::Vec3b>(0, 0), src.at<cv::Vec3b>(255, 0));
  EXPECT_EQ(working.at<cv::Vec3b>(0, 255), src.at<cv::Vec3b>(0, 0));

  s.rotaft.angle = -90;  // passed on unchanged: counter-clockwise
  working = src;
  AfterRotateStage(working, s);
  ASSERT_EQ(working.size(), cv::Size(256, 352));
  EXPECT_EQ(working.at<cv::Vec3b>(0, 0), src.at<cv::Vec3b>(0, 351));

  // Four quarter turns give the original back; the caller's image is not
  // written through a shared buffer.
  const cv::Mat held = src.clone();
  working = src;
  s.rotaft.angle = 90;
  for (int i = 0; i < 4; ++i) AfterRotateStage(working, s);
  EXPECT_TRUE(SameImage(working, held));
  EXPECT_TRUE(SameImage(src, held));

  for (const int angle : {0, 360, -360, 180, -180}) {
    s.rotaft.angle = angle;
    working = src;
    AfterRotateStage(working, s);
    cv::Mat expected = src;
    if (angle % 360 != 0) cv::flip(src, expected, -1);
    EXPECT_TRUE(SameImage(working, expected)) << angle;
  }
}

}  // namespace
}  // namespace rectilux::correct
