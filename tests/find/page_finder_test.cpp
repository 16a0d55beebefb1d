// The page finder on generated cluttered photos, on photos without a page,
// and its small building blocks.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "clutter_scene.h"
#include "common/failure.h"
#include "find/finder_internal.h"
#include "find/page_finder.h"

namespace rectilux::find {
namespace {

using testing::Clutter;
using testing::ClutterPhoto;
using testing::ClutterScene;
using testing::DrawClutterPhoto;
using testing::JaccardIndex;

struct SceneCase {
  Clutter kind;
  unsigned rng_state;
  cv::Size size;
};

std::string CaseName(const ::testing::TestParamInfo<SceneCase>& info) {
  return testing::ClutterName(info.param.kind) + "_" + std::to_string(info.param.rng_state);
}

class HardScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(HardScene, FindsThePage) {
  const SceneCase c = GetParam();
  const ClutterPhoto photo = DrawClutterPhoto({c.kind, c.size, c.rng_state});
  FinderDebug debug;
  const std::optional<Corners> page = FindPage(photo.image, {}, &debug);
  ASSERT_TRUE(page.has_value()) << "best score " << debug.score;
  EXPECT_TRUE(debug.credible);
  EXPECT_GE(JaccardIndex(*page, photo.corners), 0.95);
  // The answer is ordered top-left, top-right, bottom-left, bottom-right.
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT(cv::norm((*page)[i] - photo.corners[i]), 0.05 * photo.image.cols) << "corner " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HardScene,
    ::testing::Values(
        SceneCase{Clutter::Plain, 3, {960, 720}}, SceneCase{Clutter::Wood, 11, {960, 720}},
        SceneCase{Clutter::Wood, 12, {720, 960}}, SceneCase{Clutter::Tiles, 23, {960, 720}},
        SceneCase{Clutter::Tiles, 22, {720, 960}}, SceneCase{Clutter::Stripes, 31, {960, 720}},
        SceneCase{Clutter::Stripes, 32, {720, 960}},
        SceneCase{Clutter::SecondSheet, 41, {960, 720}},
        SceneCase{Clutter::SecondSheet, 42, {720, 960}}, SceneCase{Clutter::Hand, 51, {960, 720}},
        SceneCase{Clutter::Hand, 52, {720, 960}}, SceneCase{Clutter::Shadow, 61, {960, 720}},
        SceneCase{Clutter::Shadow, 62, {720, 960}}, SceneCase{Clutter::LowContrast, 71, {960, 720}},
        SceneCase{Clutter::LowContrast, 72, {720, 960}},
        SceneCase{Clutter::DarkObject, 81, {960, 720}},
        // Larger than the refinement width: both working images are reductions.
        SceneCase{Clutter::Wood, 14, {1600, 1200}}),
    CaseName);

TEST(FindPage, NoPageOnAnEmptySurface) {
  for (unsigned state : {1u, 2u, 3u}) {
    FinderDebug debug;
    EXPECT_FALSE(FindPage(testing::DrawEmptySurface({960, 720}, state), {}, &debug).has_value())
        << state;
    EXPECT_FALSE(debug.credible);
    EXPECT_LT(debug.score, FinderParams{}.min_score);
  }
}

TEST(FindPage, NoPageOnUniformOrTinyImages) {
  EXPECT_FALSE(FindPage(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128))).has_value());
  EXPECT_FALSE(FindPage(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(255))).has_value());
  EXPECT_FALSE(FindPage(cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(0))).has_value());
  EXPECT_FALSE(FindPage(cv::Mat(5000, 3, CV_8UC3, cv::Scalar::all(0))).has_value());
  EXPECT_FALSE(FindPage(cv::Mat(3, 5000, CV_8UC3, cv::Scalar::all(0))).has_value());
}

TEST(FindPage, AcceptsGreyAndAlphaImages) {
  const ClutterPhoto photo = DrawClutterPhoto({Clutter::Plain, {960, 720}, 3});
  cv::Mat grey, bgra;
  cv::cvtColor(photo.image, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(photo.image, bgra, cv::COLOR_BGR2BGRA);
  for (const cv::Mat& m : {grey, bgra}) {
    const std::optional<Corners> page = FindPage(m);
    ASSERT_TRUE(page.has_value()) << m.channels();
    EXPECT_GE(JaccardIndex(*page, photo.corners), 0.95) << m.channels();
  }
}

TEST(FindPage, RejectsEmptyAndNon8BitImages) {
  EXPECT_THROW(FindPage(cv::Mat()), Failure);
  EXPECT_THROW(FindPage(cv::Mat(100, 100, CV_16UC3, cv::Scalar::all(0))), Failure);
  EXPECT_THROW(FindPage(cv::Mat(100, 100, CV_8UC2, cv::Scalar::all(0))), Failure);
}

TEST(FindPage, DebugDrawingMarksTheFoundPage) {
  const ClutterPhoto photo = DrawClutterPhoto({Clutter::Plain, {960, 720}, 3});
  FinderDebug debug;
  const std::optional<Corners> page = FindPage(photo.image, {}, &debug);
  ASSERT_TRUE(page.has_value());
  ASSERT_FALSE(debug.hypotheses.empty());
  EXPECT_EQ(debug.hypotheses.size(), debug.scores.size());
  const cv::Mat drawn = DrawFinderDebug(photo.image, debug, page);
  ASSERT_EQ(drawn.size(), photo.image.size());
  ASSERT_EQ(drawn.type(), CV_8UC3);
  // Pure red on every found corner; the input is left untouched.
  for (const cv::Point2d& c : *page) {
    const cv::Point p(cv::saturate_cast<int>(c.x), cv::saturate_cast<int>(c.y));
    if (p.inside(cv::Rect(0, 0, drawn.cols, drawn.rows))) {
      EXPECT_EQ(drawn.at<cv::Vec3b>(p), cv::Vec3b(0, 0, 255));
      EXPECT_NE(photo.image.at<cv::Vec3b>(p), cv::Vec3b(0, 0, 255));
    }
  }
  // Without a page it still draws (lines and hypotheses only).
  EXPECT_EQ(DrawFinderDebug(photo.image, debug, std::nullopt).size(), photo.image.size());
}

TEST(OrderCorners, StartsTopLeftAndGoesTopRightBottomLeftBottomRight) {
  const Corners expected = {cv::Point2d(10, 12), cv::Point2d(200, 5), cv::Point2d(15, 300),
                            cv::Point2d(190, 310)};
  // Any cyclic order, either direction.
  const std::array<cv::Point2d, 4> inputs[] = {
      {expected[0], expected[1], expected[3], expected[2]},
      {expected[3], expected[2], expected[0], expected[1]},
      {expected[1], expected[0], expected[2], expected[3]},
  };
  for (const auto& in : inputs) EXPECT_EQ(OrderCorners(in), expected);
}

TEST(PosModeOneText, RoundsToWholePixels) {
  const Corners c = {cv::Point2d(10.4, 12.5), cv::Point2d(200.6, -3.6), cv::Point2d(-0.4, 300),
                     cv::Point2d(1999.5, 1500.49)};
  EXPECT_EQ(PosModeOneText(c), "1,10,13,201,-4,0,300,2000,1500");
}

// The ranking must reproduce the prototype's order of ties, since the top
// few of many equal scores go on.
TEST(Argsort, ReproducesTheReferenceOrderOfTies) {
  const std::vector<double> v = {3, 1, 2, 1, 3, 3, 0, 2, 1, 1, 2, 3, 0, 0, 1, 2, 3, 1, 2, 2,
                                 1, 3, 0, 1, 2, 3, 1, 1, 0, 2, 3, 1, 2, 2, 0, 1, 3, 3, 2, 1};
  const std::vector<int> descending = {0,  37, 36, 4,  5,  30, 25, 11, 21, 16, 33, 32, 29, 24,
                                       38, 18, 19, 2,  7,  10, 15, 17, 1,  35, 3,  31, 8,  39,
                                       26, 9,  23, 20, 14, 27, 22, 6,  12, 34, 13, 28};
  const std::vector<int> ascending = {22, 34, 6,  28, 13, 12, 20, 26, 17, 27, 14, 39, 31, 9,
                                      8,  3,  35, 1,  23, 32, 33, 24, 29, 19, 38, 18, 15, 10,
                                      7,  2,  25, 16, 11, 30, 5,  4,  36, 37, 21, 0};
  EXPECT_EQ(internal::ArgsortDescending(v), descending);
  EXPECT_EQ(internal::ArgsortAscending(v), ascending);
  EXPECT_TRUE(internal::ArgsortAscending({}).empty());
}

TEST(ContourToQuad, ReducesAPolygonToFourCorners) {
  internal::Quad q;
  // A four-cornered outline keeps its corners.
  ASSERT_TRUE(internal::ContourToQuad({{100, 100}, {300, 110}, {290, 300}, {90, 280}}, q));
  EXPECT_NEAR(std::abs(internal::PolyArea(q)), 37150, 1);
  // A regular pentagon keeps five vertices at every tolerance: four of its
  // edges are extended until they meet, which gives a convex quad around it.
  std::vector<cv::Point> pentagon;
  for (int i = 0; i < 5; ++i) {
    const double a = 2 * CV_PI * i / 5;
    pentagon.emplace_back(int(std::lround(500 + 200 * std::sin(a))),
                          int(std::lround(500 - 200 * std::cos(a))));
  }
  ASSERT_TRUE(internal::ContourToQuad(pentagon, q));
  EXPECT_TRUE(internal::IsConvex(q));
  std::vector<cv::Point2f> quad_poly;
  for (const cv::Point2d& p : q) quad_poly.emplace_back(p);
  for (const cv::Point& p : pentagon)
    EXPECT_GE(cv::pointPolygonTest(quad_poly, cv::Point2f(p), true), -1.0);
  // A segment encloses nothing.
  EXPECT_FALSE(internal::ContourToQuad({{0, 0}, {10, 0}}, q));
}

}  // namespace
}  // namespace rectilux::find
