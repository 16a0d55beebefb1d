// The own PNG encoder makes the very bytes of OpenCV's encoder at every
// level, for grey, colour and colour-with-alpha images, noisy and smooth.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imageio/png_writer.h"

namespace rectilux::imageio::detail {
namespace {

TEST(PngWriter, SameBytesAsOpenCvAtEveryLevel) {
  // The fixed seed gives the same noise on every run, so a mismatch can be repeated.
  cv::RNG rng(7);
  for (int channels : {1, 3, 4}) {
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(37, 21), cv::Size(300, 200)}) {
      cv::Mat noise(size, CV_8UC(channels));
      // The upper bound of fill is exclusive, so 256 is what lets the value 255 occur.
      rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
      cv::Mat smooth;
      cv::GaussianBlur(noise, smooth, cv::Size(9, 9), 0);
      for (const cv::Mat& image : {noise, smooth}) {
        for (int level = 0; level <= 9; ++level) {
          std::vector<std::uint8_t> expected, got;
          ASSERT_TRUE(cv::imencode(".png", image, expected, {cv::IMWRITE_PNG_COMPRESSION, level}));
          ASSERT_TRUE(EncodePng(image, level, &got));
          // With EXPECT a mismatch at one level does not stop the others. The loops make 3 x 3 x 2
          // x 10 = 180 comparisons.
          EXPECT_EQ(got, expected) << channels << " channels, " << size << ", level " << level;
        }
      }
    }
  }
}

TEST(PngWriter, ReadsBackAndDeclinesWhatPngCannotHold) {
  cv::Mat page(40, 30, CV_8UC3, cv::Scalar(10, 200, 30));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(EncodePng(page, 3, &bytes));
  const cv::Mat back = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
  EXPECT_EQ(cv::norm(back, page, cv::NORM_INF), 0);

  EXPECT_FALSE(EncodePng(cv::Mat(), 3, &bytes));
  // The buffer still held the page's PNG from the call above, so this shows that a refusal empties
  // it.
  EXPECT_TRUE(bytes.empty());
  // Two channels fail by channel count; the float image below has three channels and fails by
  // depth alone.
  EXPECT_FALSE(EncodePng(cv::Mat(4, 4, CV_8UC2, cv::Scalar::all(1)), 3, &bytes));
  EXPECT_FALSE(EncodePng(cv::Mat(4, 4, CV_32FC3, cv::Scalar::all(1)), 3, &bytes));
}

}  // namespace
}  // namespace rectilux::imageio::detail
