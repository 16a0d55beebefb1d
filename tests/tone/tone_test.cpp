// Opacity blend, auto contrast, adaptive contrast, denoising and the
// monochrome modes on small synthetic images.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "tone/tone.h"

namespace rectilux::tone {
namespace {

// Compares tone operations with references worked out in the tests: weighted sums, linear
// stretches with hand-computed bounds, direct calls of the underlying functions, and known pixels
// of synthetic pages. Stage tests fill a Settings, run the stage on a clone because it works in
// place, and expect the plain function's result, blended by opacity where the stage has one. Other
// tests cover one-pixel images, limits that must raise a Failure, and library assertions. Random
// images come from fixed seeds, with hi excluded from the range.
cv::Mat RandomImage(int width, int height, int rng_state, int lo = 0, int hi = 256) {
  cv::Mat image(height, width, CV_8UC3);
  cv::RNG rng(rng_state);
  rng.fill(image, cv::RNG::UNIFORM, lo, hi);
  return image;
}

// The comparison is exact: one channel of one pixel off by a single level makes it false. Size and
// type come first because cv::norm rejects mismatched inputs.
bool SameImage(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Fails when the call returns normally as well as when the Failure differs. Callers pass the
// message without its line end, which is added here; an exception of another type passes through
// to the test framework.
void ExpectFailure(const std::function<void()>& call, const std::string& line) {
  try {
    call();
    ADD_FAILURE() << "no failure for " << line;
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), line + "\n");
    EXPECT_EQ(f.stream(), Stream::Err);
    EXPECT_EQ(f.status(), 1);
  }
}

// A grey BGR image (all three channels equal) from a one-channel image.
cv::Mat GreyBgr(const cv::Mat& gray) {
  cv::Mat bgr;
  cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
  return bgr;
}

// ---- BlendOpacity -----------------------------------------------------------

TEST(BlendOpacity, WeightedSumRoundedAndExactEnds) {
  const cv::Mat a = RandomImage(33, 21, 1);
  const cv::Mat b = RandomImage(33, 21, 2);
  // The second image is the processed one: percentage 0 gives back the first image and 100 the
  // second, without rounding differences.
  EXPECT_TRUE(SameImage(BlendOpacity(a, b, 0), a));
  EXPECT_TRUE(SameImage(BlendOpacity(a, b, 100), b));
  for (const int p : {1, 33, 50, 99}) {
    const double o = p * 0.01;
    // OpenCV evaluates this whole expression as one weighted sum, so it rounds once. Storing the
    // two products in matrices first would round twice and could differ by a level.
    const cv::Mat expected = b * o + a * (1 - o);
    EXPECT_TRUE(SameImage(BlendOpacity(a, b, p), expected)) << p;
  }
  // 50 %: the rounded mean, halves to even as the library rounds.
  const cv::Mat x = (cv::Mat_<uchar>(1, 3) << 0, 1, 2);
  const cv::Mat y = (cv::Mat_<uchar>(1, 3) << 255, 2, 3);
  const cv::Mat mixed = BlendOpacity(x, y, 50);
  EXPECT_EQ(mixed.at<uchar>(0), 128);  // 127.5
  EXPECT_EQ(mixed.at<uchar>(1), 2);    // 1.5
  EXPECT_EQ(mixed.at<uchar>(2), 2);    // 2.5
}

// ---- Auto contrast ----------------------------------------------------------

// 100 x 100 grey image: `counts` pixels at each listed level, the rest at `fill`.
cv::Mat HistogramImage(const std::vector<std::pair<int, int>>& counts, int fill) {
  cv::Mat gray(100, 100, CV_8UC1, cv::Scalar(fill));
  // The index runs on across all listed levels, filling the image row by row, so the counts
  // together must not exceed its 10000 pixels.
  int i = 0;
  for (const auto& [level, count] : counts) {
    for (int k = 0; k < count; ++k, ++i)
      gray.at<uchar>(i / 100, i % 100) = static_cast<uchar>(level);
  }
  // Three equal channels convert back to the same grey level, so the histogram seen by the code
  // under test has exactly these counts.
  return GreyBgr(gray);
}

// Reference for the stretch: each value becomes alpha * value + beta, rounded and limited to the
// range of the source depth, which -1 keeps.
cv::Mat Stretched(const cv::Mat& src, float alpha, float beta) {
  cv::Mat out;
  src.convertTo(out, -1, alpha, beta);
  return out;
}

TEST(AutoContrast, ExtremeValueBoundsWithoutClip) {
  // Full range: alpha 1, beta 0, unchanged.
  cv::Mat full(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) full.at<uchar>(i) = static_cast<uchar>(i);
  cv::Mat out;
  BrightnessAndContrastAuto(GreyBgr(full), out, 0);
  EXPECT_TRUE(SameImage(out, GreyBgr(full)));

  // 50..200: alpha = 255 / 150 = 1.7, beta = -85; 50 -> 0, 200 -> 255.
  cv::Mat span(1, 151, CV_8UC1);
  for (int i = 0; i <= 150; ++i) span.at<uchar>(i) = static_cast<uchar>(50 + i);
  // The excluded upper bound 201 keeps every channel within 50 to 200, so the grey values of these
  // pixels cannot widen the bounds set by the span.
  const cv::Mat colour = RandomImage(10, 10, 3, 50, 201);  // bounds from the grey image
  cv::Mat with_span;
  // Both parts are flattened to one row, since hconcat needs equal heights; the result is 151 +
  // 100 = 251 pixels wide, with the span first.
  cv::hconcat(GreyBgr(span).reshape(3, 1), colour.reshape(3, 1), with_span);
  BrightnessAndContrastAuto(with_span, out, 0);
  cv::Mat gray;
  cv::cvtColor(with_span, gray, cv::COLOR_BGR2GRAY);
  double lo, hi;
  cv::minMaxLoc(gray, &lo, &hi);
  // Confirms the premise before the stretch is checked: the expected alpha and beta hold only for
  // these two bounds.
  ASSERT_EQ(lo, 50);
  ASSERT_EQ(hi, 200);
  EXPECT_TRUE(SameImage(out, Stretched(with_span, 255.0f / 150.0f, -85.0f)));
  // Columns 0 and 150 are the two ends of the span, levels 50 and 200.
  EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 150), cv::Vec3b(255, 255, 255));
}

TEST(AutoContrast, ClippedHistogramBounds) {
  // c = 10 tenths on 100 x 100: total 10000, clip 50 pixels at each end.
  // 40 at level 10, 20 at 20 -> lo = 20 (acc 60 >= 50). 40 at 240, 20 at 250
  // -> acc[239] = 9940 < 9950 -> hi = 239.
  const cv::Mat image = HistogramImage({{10, 40}, {20, 20}, {240, 40}, {250, 20}}, 100);
  const cv::Mat out = AutoContrast(image, 10);
  // Alpha is 255 / 219 = 1.164 and beta -23.29, so the fill level 100 becomes 93. Levels 10 and
  // 240 fall outside the bounds and end at 0 and 255.
  const float alpha = 255 / static_cast<float>(239 - 20);
  EXPECT_TRUE(SameImage(out, Stretched(image, alpha, static_cast<float>(-20 * double{alpha}))));
  cv::Mat direct;
  // AutoContrast takes the clip in tenths of a percent and this function in percent, so 10 there
  // equals 1.0 here.
  BrightnessAndContrastAuto(image, direct, 1.0f);
  EXPECT_TRUE(SameImage(out, direct));

  // One-channel sources work the same way.
  cv::Mat gray;
  cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  BrightnessAndContrastAuto(gray, direct, 1.0f);
  EXPECT_TRUE(SameImage(direct, Stretched(gray, alpha, static_cast<float>(-20 * double{alpha}))));
}

TEST(AutoContrast, DegenerateHistograms) {
  const cv::Mat uniform(30, 20, CV_8UC3, cv::Scalar::all(128));
  // Clip > 0: the bounds cross (lo 128, hi 127), alpha -255, black.
  EXPECT_EQ(cv::countNonZero(AutoContrast(uniform, 10).reshape(1)), 0);
  // Clip 0: lo == hi, the image stays as it is.
  EXPECT_TRUE(SameImage(AutoContrast(uniform, 0), uniform));
  // Nearly black with clip: the downward search stops at bin 0, lo == hi == 0,
  // unchanged.
  const cv::Mat dark = HistogramImage({{200, 10}}, 0);
  // The ten bright pixels are fewer than the 50 clipped at each end, so they do not hold the upper
  // bound up.
  EXPECT_TRUE(SameImage(AutoContrast(dark, 10), dark));
  // A 1 x 1 image at every clip.
  const cv::Mat one(1, 1, CV_8UC3, cv::Scalar(10, 20, 30));
  EXPECT_TRUE(SameImage(AutoContrast(one, 0), one));
  // 999.9 tenths is 99.99 percent, just short of clipping everything; only the absence of an
  // exception is checked.
  EXPECT_NO_THROW(AutoContrast(one, 999.9f));
  // In place.
  cv::Mat in_place = uniform.clone();
  // Source and destination are the same matrix, which callers may therefore pass.
  BrightnessAndContrastAuto(in_place, in_place, 0);
  EXPECT_TRUE(SameImage(in_place, uniform));
}

TEST(AutoContrast, PreconditionsAreLibraryAssertions) {
  const cv::Mat image(4, 4, CV_8UC3, cv::Scalar::all(9));
  cv::Mat out;
  struct Case {
    cv::Mat src;
    float clip;
    std::string expression;
  };
  // The expression texts must match the assertions in the function character by character, so
  // rewording a condition there means changing it here. The four-channel case uses clip 0 to show
  // that the type is checked even when nothing is clipped.
  const Case cases[] = {
      {image, -1.0f, "clipHistPercent >= 0"},
      {cv::Mat(4, 4, CV_16UC1), 1.0f, "(src.type() == CV_8UC1) || (src.type() == CV_8UC3)"},
      {cv::Mat(4, 4, CV_8UC4), 0.0f, "(src.type() == CV_8UC1) || (src.type() == CV_8UC3)"},
  };
  for (const Case& c : cases) {
    try {
      BrightnessAndContrastAuto(c.src, out, c.clip);
      ADD_FAILURE() << "no assertion for " << c.expression;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.err, c.expression);
      EXPECT_EQ(e.func, "BrightnessAndContrastAuto");
    }
  }
}

TEST(AutoContrast, StageBlendsAndIgnoresTheOnField) {
  const cv::Mat input = HistogramImage({{10, 40}, {20, 20}, {240, 40}, {250, 20}}, 100);
  Settings s;
  s.autocont.given = true;
  s.autocont.clip = 10;
  // The on field stays 0 throughout, so the change seen at opacity 40 shows that opacity alone
  // decides.
  s.autocont.on = 0;
  s.autocont.opacity = 0;
  cv::Mat working = input.clone();
  AutoContrastStage(working, s);
  EXPECT_TRUE(SameImage(working, input));

  s.autocont.opacity = 40;
  working = input.clone();
  AutoContrastStage(working, s);
  EXPECT_TRUE(SameImage(working, BlendOpacity(input, AutoContrast(input, 10), 40)));
  // Guards against a stage that does nothing on an image where the stretch has no effect.
  EXPECT_FALSE(SameImage(working, input));
}

// ---- Adaptive contrast ------------------------------------------------------

TEST(AdaptiveContrast, LuminanceKeepsGreyAndChroma) {
  // Low-contrast grey page with a soft gradient.
  cv::Mat gray(64, 96, CV_8UC1);
  for (int y = 0; y < gray.rows; ++y)
    for (int x = 0; x < gray.cols; ++x)
      gray.at<uchar>(y, x) = static_cast<uchar>(100 + (x + y) % 30);
  const cv::Mat grey = GreyBgr(gray);
  // The arguments are tile count, clip in tenths and mode, where 0 works on luminance and 1 on
  // each channel.
  const cv::Mat out = AdaptiveContrast(grey, 4, 10, 0);
  EXPECT_FALSE(SameImage(out, grey));
  std::vector<cv::Mat> planes;
  cv::split(out, planes);
  // Grey has neutral chroma, and changing only the luminance leaves it neutral, so the three
  // channels must stay equal.
  EXPECT_EQ(cv::norm(planes[0], planes[1], cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(planes[1], planes[2], cv::NORM_INF), 0);

  // Clip 10 means a clip limit of 1.0.
  cv::Mat direct;
  // The order differs from AdaptiveContrast: here the clip limit comes before the tile count.
  AdaptiveContrastLuma(grey, direct, 1.0, 4);
  EXPECT_TRUE(SameImage(out, direct));
}

TEST(AdaptiveContrast, ChannelModeShiftsColoursLuminanceModeDoesNot) {
  // Three channels over three different narrow ranges: a muted colour.
  cv::Mat image(64, 64, CV_8UC3);
  cv::RNG rng(7);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      image.at<cv::Vec3b>(y, x) =
          cv::Vec3b(rng.uniform(20, 60), rng.uniform(100, 140), rng.uniform(180, 220));
  cv::Mat in_ycc, luma_ycc, rgb_ycc;
  cv::cvtColor(image, in_ycc, cv::COLOR_BGR2YCrCb);
  cv::cvtColor(AdaptiveContrast(image, 2, 20, 0), luma_ycc, cv::COLOR_BGR2YCrCb);
  // Equalising each channel within its own narrow range changes the balance between them, which
  // shows up as a shift of chroma.
  cv::cvtColor(AdaptiveContrast(image, 2, 20, 1), rgb_ycc, cv::COLOR_BGR2YCrCb);
  const cv::Scalar in_mean = cv::mean(in_ycc), luma_mean = cv::mean(luma_ycc),
                   rgb_mean = cv::mean(rgb_ycc);
  // Chroma (Cr, Cb) means: kept within rounding by the luminance mode,
  // moved by the per-channel mode.
  EXPECT_NEAR(luma_mean[1], in_mean[1], 2.0);
  EXPECT_NEAR(luma_mean[2], in_mean[2], 2.0);
  // The shifts of Cr and Cb are added, so the test does not depend on how the change is divided
  // between them.
  EXPECT_GT(std::abs(rgb_mean[1] - in_mean[1]) + std::abs(rgb_mean[2] - in_mean[2]), 10.0);
}

TEST(AdaptiveContrast, StageOpacityAndTileLimits) {
  const cv::Mat input = RandomImage(40, 30, 9, 80, 160);
  Settings s;
  s.autoconta.given = true;
  s.autoconta.tile = 4;
  s.autoconta.clip = 10;
  s.autoconta.on = 0;  // no panel: still applies
  for (const int p : {0, 50, 100}) {
    s.autoconta.opacity = p;
    cv::Mat working = input.clone();
    AdaptiveContrastStage(working, s);
    // Mode 0 is expected although the settings above never choose a mode, so this also relies on
    // luminance being the default.
    const cv::Mat processed = AdaptiveContrast(input, 4, 10, 0);
    const cv::Mat expected = p == 0     ? input
                             : p == 100 ? processed
                                        : cv::Mat(processed * 0.5 + input * 0.5);
    EXPECT_TRUE(SameImage(working, expected)) << p;
  }
  // More tiles than pixels, and a 1 x 1 image.
  const cv::Mat one(1, 1, CV_8UC3, cv::Scalar(10, 20, 30));
  EXPECT_EQ(AdaptiveContrast(one, 4, 10, 0).size(), cv::Size(1, 1));
  // Clip 2560 is a limit of 256.0; on a single pixel only the size of the result is checked.
  EXPECT_EQ(AdaptiveContrast(one, 7, 2560, 1).size(), cv::Size(1, 1));
  // The limit applies to the tile count itself, whatever the image size, and the first count above
  // it must already fail.
  ExpectFailure([&] { AdaptiveContrast(one, kMaxAdaptiveTiles + 1, 10, 0); },
                "Error: adaptive contrast tile count is too large");
  ExpectFailure([&] { AdaptiveContrast(one, 100000, 10, 1); },
                "Error: adaptive contrast tile count is too large");
}

// ---- Denoising --------------------------------------------------------------

TEST(Denoise, SmoothsNoiseBothVariants) {
  cv::Mat noisy(48, 48, CV_8UC3, cv::Scalar(120, 130, 140));
  // Half of the noise is negative, so it needs a signed type; in unsigned bytes those values would
  // be cut to 0 and the noise would brighten the image.
  cv::Mat noise(noisy.size(), CV_16SC3);
  cv::RNG(3).fill(noise, cv::RNG::NORMAL, 0, 12);
  cv::Mat signed_noisy;
  noisy.convertTo(signed_noisy, CV_16SC3);
  // The base levels lie more than nine standard deviations from 0 and 255, so converting back to
  // bytes practically never clips the noise.
  cv::Mat(signed_noisy + noise).convertTo(noisy, CV_8UC3);
  cv::Scalar mean, before, after;
  cv::meanStdDev(noisy, mean, before);
  for (const bool colored : {false, true}) {
    const cv::Mat out = Denoise(noisy, 15, 7, 3, colored);
    ASSERT_EQ(out.size(), noisy.size());
    cv::meanStdDev(out, mean, after);
    // Only the first channel is compared: its deviation of about 12 must drop below half. The mean
    // is overwritten and not used.
    EXPECT_LT(after[0], before[0] / 2) << colored;
  }
}

TEST(Denoise, StageOpacityTinyImagesAndWindowLimits) {
  const cv::Mat input = RandomImage(24, 20, 4);
  Settings s;
  s.nlmeans.given = true;
  s.nlmeans.opacity = 0;
  s.nlmeans.on = 0;
  cv::Mat working = input.clone();
  DenoiseStage(working, s);
  EXPECT_TRUE(SameImage(working, input));

  s.nlmeans.opacity = 100;
  s.nlmeans.colored = 1;
  s.nlmeans.spatial = 10;
  s.nlmeans.learn = 21;
  s.nlmeans.compare = 7;
  working = input.clone();
  DenoiseStage(working, s);
  // The on field is still 0 here, yet the full result is expected. The call also fixes the
  // argument order: spatial strength, learn window, compare window, colour variant.
  EXPECT_TRUE(SameImage(working, Denoise(input, 10, 21, 7, true)));

  // The largest windows of the help text on a 1 x 1 image.
  const cv::Mat one(1, 1, CV_8UC3, cv::Scalar(10, 20, 30));
  EXPECT_EQ(Denoise(one, 250, 21, 7, false).size(), cv::Size(1, 1));
  EXPECT_EQ(Denoise(one, 250, 21, 7, true).size(), cv::Size(1, 1));
  // Windows whose sums would overflow inside the library.
  for (const auto& [learn, compare] : {std::pair{3001, 3}, std::pair{kMaxDenoiseLearn + 1, 2},
                                       std::pair{300, 103}, std::pair{2001, 21}}) {
    ExpectFailure([&] { Denoise(one, 15, learn, compare, false); },
                  "Error: denoise window is too large");
  }
}

// ---- Monochrome -------------------------------------------------------------

// Dark writing (level 40) on a light page (level 210) with soft shading.
cv::Mat Page() {
  cv::Mat gray(60, 80, CV_8UC1);
  // The shading rises one level every four columns, from 190 at the left to 209 at the right.
  for (int y = 0; y < gray.rows; ++y)
    for (int x = 0; x < gray.cols; ++x) gray.at<uchar>(y, x) = static_cast<uchar>(190 + x / 4);
  // The bar covers columns 10 to 59 and rows 20 to 23, so the tests probe row 21, column 30 for
  // writing and row 5, column 5 for page.
  cv::rectangle(gray, cv::Rect(10, 20, 50, 4), cv::Scalar(40), cv::FILLED);
  return GreyBgr(gray);
}

TEST(Monochrome, ThresholdLevels) {
  const cv::Mat gray = (cv::Mat_<uchar>(1, 5) << 0, 1, 127, 128, 255);
  const cv::Mat at0 = Threshold(gray, 0);  // only pure black stays black
  EXPECT_TRUE(SameImage(at0, cv::Mat((cv::Mat_<uchar>(1, 5) << 0, 255, 255, 255, 255))));
  // A pixel turns white only when it is above the threshold, so 127 stays black at 127.5 and 128
  // becomes white.
  const cv::Mat at127 = Threshold(gray, 127.5);
  EXPECT_TRUE(SameImage(at127, cv::Mat((cv::Mat_<uchar>(1, 5) << 0, 0, 0, 255, 255))));
  // Otsu on a two-level page separates the two levels.
  const cv::Mat otsu = Threshold(ToGray(Page()), 256);
  EXPECT_EQ(otsu.at<uchar>(21, 30), 0);
  EXPECT_EQ(otsu.at<uchar>(5, 5), 255);
  // A single pixel has no two groups to separate, so only the size is checked.
  EXPECT_EQ(Threshold(cv::Mat(1, 1, CV_8UC1, cv::Scalar(7)), 256).size(), cv::Size(1, 1));
}

TEST(Monochrome, StagePrecedenceAndInvertedBatchAdaptive) {
  const cv::Mat page = Page();
  const cv::Mat gray = ToGray(page);
  ASSERT_EQ(gray.type(), CV_8UC1);
  const cv::Mat adaptive = AdaptiveThreshold(gray, 15, 8, false);
  EXPECT_EQ(adaptive.at<uchar>(21, 30), 0);  // black writing on white
  EXPECT_EQ(adaptive.at<uchar>(5, 5), 255);

  struct Case {
    bool gray, bin, binadp;
    cv::Mat expected;
  };
  cv::Mat complement;
  cv::bitwise_not(adaptive, complement);
  // The rows fix the precedence: grey wins over the fixed threshold, which wins over the adaptive
  // one, and with none given the page stays in colour.
  const Case cases[] = {
      {false, false, false, page},
      {true, true, true, gray},
      {false, true, true, Threshold(gray, 128)},
      {false, false, true, complement},  // batch: white writing on black
  };
  for (const Case& c : cases) {
    Settings s;
    s.gray.given = c.gray;
    s.bin.given = c.bin;
    s.bin.threshold = 128;
    s.binadp.given = c.binadp;
    s.binadp.block = 15;
    s.binadp.c = 8;
    // The first row's expected image shares its pixels with page, so running the stage on page
    // itself could change the reference too.
    cv::Mat working = page.clone();
    MonochromeStage(working, s);
    EXPECT_TRUE(SameImage(working, c.expected)) << c.gray << c.bin << c.binadp;
  }
}

TEST(Monochrome, AdaptiveExtremes) {
  const cv::Mat gray = ToGray(Page());
  // A constant far beyond any difference decides like 256.
  EXPECT_TRUE(
      SameImage(AdaptiveThreshold(gray, 15, 1e300, true), AdaptiveThreshold(gray, 15, 256, true)));
  // The threshold is the local mean minus the constant, here far below every pixel. All pixels
  // count as light, which the inverted output (last argument true) shows as black.
  EXPECT_EQ(cv::countNonZero(AdaptiveThreshold(gray, 15, 1e300, true)), 0);
  // Blocks larger than the image, a 1 x 1 image, and the block limit.
  EXPECT_EQ(AdaptiveThreshold(gray, 999, 8, true).size(), gray.size());
  EXPECT_EQ(AdaptiveThreshold(cv::Mat(1, 1, CV_8UC1, cv::Scalar(9)), 15, 8, false).size(),
            cv::Size(1, 1));
  // Adding 2 keeps the parity of the limit, which matters because the library's adaptive threshold
  // takes odd block sizes only.
  ExpectFailure([&] { AdaptiveThreshold(gray, kMaxAdaptiveBlock + 2, 8, true); },
                "Error: adaptive threshold block size is too large");
  // This is the largest int, so the size has to be refused before arithmetic such as adding 1 to
  // it can overflow.
  ExpectFailure([&] { AdaptiveThreshold(gray, 2147483647, 8, true); },
                "Error: adaptive threshold block size is too large");
}

}  // namespace
}  // namespace rectilux::tone
