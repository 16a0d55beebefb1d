// The own Lanczos warp against OpenCV's warpPerspective: the same bytes for
// every inner loop this processor can run, over frames that reach every
// sub-position, the border, the block layouts and extreme matrices.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "correct/lanczos_warp.h"

namespace rectilux::correct {
namespace {

cv::Mat Noise(int width, int height, int type, std::uint64_t state) {
  cv::Mat image(height, width, type);
  cv::RNG rng(state);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

// Source quadrilateral mapped onto the whole destination frame.
cv::Mat QuadToFrame(const std::vector<cv::Point2f>& quad, cv::Size frame) {
  const float r = static_cast<float>(frame.width - 1);
  const float b = static_cast<float>(frame.height - 1);
  const std::vector<cv::Point2f> to = {{0.f, 0.f}, {r, 0.f}, {0.f, b}, {r, b}};
  return cv::getPerspectiveTransform(quad, to);
}

struct WarpCase {
  const char* name;
  cv::Size source;
  int type;
  std::vector<cv::Point2f> quad;  // TL, TR, BL, BR in the source
  cv::Size frame;
  cv::Scalar border;
};

std::string Mismatch(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return "size or type differs";
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  cv::Mat flat = diff.reshape(1);
  cv::Point where;
  double worst = 0;
  cv::minMaxLoc(flat, nullptr, &worst, nullptr, &where);
  if (worst == 0) return {};
  return "differs by " + std::to_string(worst) + " at row " + std::to_string(where.y) + ", value " +
         std::to_string(where.x);
}

class LanczosWarp : public ::testing::TestWithParam<WarpCase> {
 protected:
  void TearDown() override { detail::ForceKernel(-1); }
};

TEST_P(LanczosWarp, SameBytesAsOpenCvForEveryKernel) {
  const WarpCase& c = GetParam();
  const cv::Mat src = Noise(c.source.width, c.source.height, c.type, 0x5eedULL + c.frame.area());
  const cv::Mat m = QuadToFrame(c.quad, c.frame);
  cv::Mat expected;
  cv::warpPerspective(src, expected, m, c.frame, cv::INTER_LANCZOS4, cv::BORDER_CONSTANT, c.border);
  for (int level = 0; level <= 3; ++level) {
    detail::ForceKernel(level);
    cv::Mat got;
    ASSERT_TRUE(WarpPerspectiveLanczos(src, got, m, c.frame, c.border));
    EXPECT_EQ(Mismatch(got, expected), "") << c.name << ", kernel " << detail::KernelName();
  }
}

const cv::Scalar kGreen(0, 255, 0, 0);
const cv::Scalar kGrey(90, 128, 200, 40);

INSTANTIATE_TEST_SUITE_P(
    Frames, LanczosWarp,
    ::testing::Values(
        // A tilted page inside a photo: the common case.
        WarpCase{"page",
                 {640, 480},
                 CV_8UC3,
                 {{110, 52}, {530, 81}, {84, 431}, {571, 402}},
                 {500, 600},
                 kGreen},
        // Strong perspective, magnified: many output pixels per source pixel,
        // so every 1/32 sub-position occurs.
        WarpCase{"magnified",
                 {64, 48},
                 CV_8UC3,
                 {{10.3f, 5.1f}, {40.7f, 9.9f}, {3.2f, 40.6f}, {55.5f, 33.3f}},
                 {700, 650},
                 kGrey},
        // A quadrilateral larger than the source: the frame is mostly border,
        // with the partial-window path all around the source.
        WarpCase{"outside",
                 {90, 70},
                 CV_8UC3,
                 {{-40, -30}, {130, -10}, {-20, 110}, {120, 95}},
                 {257, 211},
                 kGreen},
        // Frames lower than 16 rows or narrower than 64 columns change the
        // library's block layout.
        WarpCase{"short frame",
                 {200, 150},
                 CV_8UC3,
                 {{20, 30}, {180, 25}, {25, 120}, {170, 130}},
                 {1000, 5},
                 kGrey},
        WarpCase{"one row",
                 {200, 150},
                 CV_8UC3,
                 {{20, 30}, {180, 25}, {25, 120}, {170, 130}},
                 {3000, 1},
                 kGrey},
        WarpCase{"narrow frame",
                 {200, 150},
                 CV_8UC3,
                 {{20, 30}, {180, 25}, {25, 120}, {170, 130}},
                 {37, 300},
                 kGrey},
        // Sources too small for a whole 8 x 8 window.
        WarpCase{"tiny source",
                 {7, 7},
                 CV_8UC3,
                 {{0.5f, 0.5f}, {6, 0}, {0, 6}, {6, 6.5f}},
                 {40, 40},
                 kGreen},
        WarpCase{"one pixel", {1, 1}, CV_8UC3, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {9, 9}, kGrey},
        // Mirrored and turned quadrilaterals.
        WarpCase{"mirrored",
                 {300, 200},
                 CV_8UC3,
                 {{280, 10}, {15, 20}, {290, 190}, {5, 180}},
                 {320, 220},
                 kGreen},
        WarpCase{"turned",
                 {300, 200},
                 CV_8UC3,
                 {{290, 190}, {10, 180}, {280, 5}, {20, 15}},
                 {150, 100},
                 kGreen},
        // Horizon inside the frame: the projective divisor changes sign.
        WarpCase{"horizon",
                 {300, 200},
                 CV_8UC3,
                 {{100, 50}, {200, 50}, {0, 199}, {299, 199}},
                 {400, 400},
                 kGrey},
        // Other channel counts take the plain loop.
        WarpCase{"grey",
                 {160, 120},
                 CV_8UC1,
                 {{10, 12}, {150, 5}, {12, 110}, {148, 115}},
                 {170, 130},
                 kGrey},
        WarpCase{"four channels",
                 {160, 120},
                 CV_8UC4,
                 {{10, 12}, {150, 5}, {12, 110}, {148, 115}},
                 {170, 130},
                 kGrey}),
    [](const ::testing::TestParamInfo<WarpCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// Random quadrilaterals around a random source: broad coverage of positions
// and rounding, with the same bytes as the library every time.
TEST(LanczosWarpRandom, ManyQuadrilateralsMatchOpenCv) {
  cv::RNG rng(20261215);
  int compared = 0;
  for (int round = 0; round < 40; ++round) {
    const cv::Size source(rng.uniform(1, 200), rng.uniform(1, 200));
    const cv::Mat src = Noise(source.width, source.height, CV_8UC3, round);
    std::vector<cv::Point2f> quad;
    for (int i = 0; i < 4; ++i) {
      quad.emplace_back(rng.uniform(-0.3f, 1.3f) * source.width,
                        rng.uniform(-0.3f, 1.3f) * source.height);
    }
    const cv::Size frame(rng.uniform(1, 300), rng.uniform(1, 300));
    const cv::Mat m = QuadToFrame(quad, frame);
    const cv::Scalar border(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    cv::Mat expected;
    cv::warpPerspective(src, expected, m, frame, cv::INTER_LANCZOS4, cv::BORDER_CONSTANT, border);
    cv::Mat got;
    if (!WarpPerspectiveLanczos(src, got, m, frame, border)) continue;  // not invertible
    ++compared;
    EXPECT_EQ(Mismatch(got, expected), "") << "round " << round;
  }
  EXPECT_GE(compared, 30);
}

// The weights of every sub-position sum to one in 15-bit fixed point, and
// the whole-pixel position picks the pixel itself.
TEST(LanczosWarpWeights, SumToOneAndCentreOnWholePixels) {
  for (int fy = 0; fy < 32; ++fy) {
    for (int fx = 0; fx < 32; ++fx) {
      const short* w = detail::LanczosWeights(fy, fx);
      int sum = 0;
      for (int k = 0; k < 64; ++k) sum += w[k];
      EXPECT_EQ(sum, 32768) << fy << "," << fx;
    }
  }
  const short* centre = detail::LanczosWeights(0, 0);
  EXPECT_EQ(centre[3 * 8 + 3], 32767);
}

TEST(LanczosWarpLimits, DeclinesWhatItDoesNotCover) {
  const cv::Mat m = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat out;
  EXPECT_FALSE(
      WarpPerspectiveLanczos(cv::Mat(10, 10, CV_16UC3, cv::Scalar::all(1)), out, m, {10, 10}, {}));
  EXPECT_FALSE(WarpPerspectiveLanczos(cv::Mat(), out, m, {10, 10}, {}));
  cv::Mat nan = m.clone();
  nan.at<double>(0, 0) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(
      WarpPerspectiveLanczos(cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(1)), out, nan, {10, 10}, {}));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace rectilux::correct
