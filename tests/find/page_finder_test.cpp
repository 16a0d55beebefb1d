// The page finder on generated cluttered photos, on photos without a page,
// and its small building blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "clutter_scene.h"
#include "common/failure.h"
#include "find/finder_internal.h"
#include "find/page_finder.h"
#include "scene_checks.h"

namespace rectilux::find {
namespace {

using testing::Clutter;
using testing::ClutterPhoto;
using testing::ClutterScene;
using testing::DrawClutterPhoto;
using testing::JaccardIndex;
using testing::StepCase;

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
        SceneCase{Clutter::Wood, 14, {1600, 1200}},
        // Hard cases: a dark band printed to one edge, a hand over a corner
        // near the frame, a page whose corners lie outside the photo.
        SceneCase{Clutter::DarkBand, 1, {960, 720}}, SceneCase{Clutter::DarkBand, 2, {720, 960}},
        SceneCase{Clutter::HandCorner, 1, {960, 720}},
        SceneCase{Clutter::HandCorner, 6, {720, 960}},
        SceneCase{Clutter::CutByFrame, 1, {960, 720}},
        SceneCase{Clutter::CutByFrame, 8, {720, 960}},
        // A white page on a near-white surface, and a page on a larger
        // sheet of paper that runs out of the photo.
        SceneCase{Clutter::WhiteOnWhite, 1, {960, 720}},
        SceneCase{Clutter::WhiteOnWhite, 4, {720, 960}}, SceneCase{Clutter::OnSheet, 4, {720, 960}},
        SceneCase{Clutter::OnSheet, 11, {960, 720}}),
    CaseName);

// Page and surface (or the sheet under the page) both fall in the bright
// class of the first grey-level threshold; only the second split of that
// class outlines the page.
TEST(FindPage, SplitsTheBrightClassToFindAWhitePageOnWhite) {
  for (const ClutterScene& scene : {ClutterScene{Clutter::WhiteOnWhite, {960, 720}, 3},
                                    ClutterScene{Clutter::OnSheet, {720, 960}, 4}}) {
    const ClutterPhoto photo = DrawClutterPhoto(scene);
    const std::optional<Corners> page = FindPage(photo.image);
    ASSERT_TRUE(page.has_value()) << testing::ClutterName(scene.kind);
    EXPECT_GE(JaccardIndex(*page, photo.corners), 0.95) << testing::ClutterName(scene.kind);
    FinderParams without;
    without.bright_split = false;
    without.sweep_keep = 0;         // the side sweep finds the white page too,
    without.level_iterations = 0;   // and so do the levelled paper mask
    without.print_page = false;     // and the page from print,
    without.margin_paper_deep = 0;  // and the margin judged against deeper paper
    const std::optional<Corners> other = FindPage(photo.image, without);
    if (other) {
      EXPECT_LT(JaccardIndex(*other, photo.corners), 0.9) << testing::ClutterName(scene.kind);
    }
  }
}

// The white part of a page with a dark band at one edge is bounded by
// steps on all four sides; only the continuation of its sides along the
// band (opposite polarity, very dark inside) tells it from the page.
TEST(FindPage, TakesADarkBandAtTheEdgeAsPartOfThePage) {
  const ClutterPhoto photo = DrawClutterPhoto({Clutter::DarkBand, {960, 720}, 1});
  const std::optional<Corners> page = FindPage(photo.image);
  ASSERT_TRUE(page.has_value());
  EXPECT_GE(JaccardIndex(*page, photo.corners), 0.95);
  FinderParams without;
  without.dark_cont_step = 0;
  // The band extension finds the band from the white part too, looking
  // past the band's picture; that route is closed here.
  without.band_back_flat = false;
  const std::optional<Corners> white_part = FindPage(photo.image, without);
  ASSERT_TRUE(white_part.has_value());
  EXPECT_LT(JaccardIndex(*white_part, photo.corners), 0.9);
}

// Area inside the photo shared by two quadrilaterals over the area inside
// the photo covered by either.
double JaccardInFrame(const Corners& a, const Corners& b, cv::Size size) {
  const std::vector<cv::Point2f> frame = {{0, 0},
                                          {float(size.width), 0},
                                          {float(size.width), float(size.height)},
                                          {0, float(size.height)}};
  auto clip = [&](const Corners& q) {
    const std::vector<cv::Point2f> poly = {cv::Point2f(q[0]), cv::Point2f(q[1]), cv::Point2f(q[3]),
                                           cv::Point2f(q[2])};
    std::vector<cv::Point2f> out;
    cv::intersectConvexConvex(poly, frame, out);
    return out;
  };
  const std::vector<cv::Point2f> pa = clip(a), pb = clip(b);
  std::vector<cv::Point2f> inter;
  const double i = cv::intersectConvexConvex(pa, pb, inter);
  const double u = cv::contourArea(pa) + cv::contourArea(pb) - i;
  return u > 0 ? i / u : 0;
}

// JaccardInFrame of the finder's answer on `image` (0 without one).
double FoundInFrame(const cv::Mat& image, const Corners& truth, const FinderParams& p) {
  const std::optional<Corners> page = FindPage(image, p);
  return page ? JaccardInFrame(*page, truth, image.size()) : 0.0;
}

// As ExpectStepMatters, on the part of the page inside the photo.
void ExpectStepMattersInFrame(const testing::StepCase& c) {
  const ClutterPhoto photo = testing::DrawScene(c.kind, c.state);
  const std::string scene = testing::ClutterName(c.kind) + "_" + std::to_string(c.state);
  EXPECT_LT(FoundInFrame(photo.image, photo.corners, *c.without), c.below) << scene;
  EXPECT_GE(FoundInFrame(photo.image, photo.corners, FinderParams{}), c.least) << scene;
}

// A page running out of the photo: where its sides show, the corners are
// found outside the photo (a -pos value takes them as they are); where a
// whole side is out of the photo, the answer covers the part shown.
TEST(FindPage, PageCutByTheFrame) {
  auto outside = [](const Corners& c, cv::Size size) {
    int n = 0;
    for (const cv::Point2d& p : c) n += !cv::Rect2d(0, 0, size.width, size.height).contains(p);
    return n;
  };
  {
    const ClutterPhoto photo = DrawClutterPhoto({Clutter::CutByFrame, {720, 960}, 2});
    ASSERT_GE(outside(photo.corners, photo.image.size()), 1);
    const std::optional<Corners> page = FindPage(photo.image);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(outside(*page, photo.image.size()), outside(photo.corners, photo.image.size()));
    for (int i = 0; i < 4; ++i) EXPECT_LT(cv::norm((*page)[i] - photo.corners[i]), 5.0) << i;
    EXPECT_NE(PosModeOneText(*page).find(",-"), std::string::npos) << PosModeOneText(*page);
  }
  {
    const ClutterPhoto photo = DrawClutterPhoto({Clutter::CutByFrame, {960, 720}, 9});
    ASSERT_GE(outside(photo.corners, photo.image.size()), 2);
    const std::optional<Corners> page = FindPage(photo.image);
    ASSERT_TRUE(page.has_value());
    EXPECT_LT(JaccardIndex(*page, photo.corners), 0.9);
    EXPECT_GE(JaccardInFrame(*page, photo.corners, photo.image.size()), 0.95);
  }
}

TEST(FindPage, NoPageOnAnEmptySurface) {
  for (unsigned state : {1u, 2u, 3u}) {
    FinderDebug debug;
    EXPECT_FALSE(FindPage(testing::DrawEmptySurface({960, 720}, state), {}, &debug).has_value())
        << state;
    EXPECT_FALSE(debug.credible);
    EXPECT_LT(debug.score, FinderParams{}.min_score);
  }
}

// A bluish-white receipt on a cream table: grey levels hardly tell them
// apart, so only the mask from the Lab b channel (yellow against blue)
// outlines the receipt; without it (and without the side completion, which
// can build it from faint lines) no page is found.
TEST(FindPage, FindsABluishReceiptOnACreamTable) {
  FinderParams no_chroma;
  no_chroma.chroma_mask = 0;
  no_chroma.complete_top = 0;
  no_chroma.level_iterations = 0;  // the levelled paper mask and the page from
  no_chroma.print_page = false;    // print outline it too,
  no_chroma.neutral_k = 0;         // and so does the neutral grey image
  for (unsigned state : {4u, 6u, 7u}) {
    const cv::Size size = state % 2 ? cv::Size(960, 720) : cv::Size(720, 960);
    const ClutterPhoto photo = DrawClutterPhoto({Clutter::Receipt, size, state});
    EXPECT_FALSE(FindPage(photo.image, no_chroma).has_value()) << state;
    const std::optional<Corners> page = FindPage(photo.image);
    ASSERT_TRUE(page.has_value()) << state;
    EXPECT_GE(JaccardIndex(*page, photo.corners), 0.95) << state;
  }
}

// A sheet held up before a bright window is darker than the light behind
// it: the dark class of the grey-level threshold outlines it, and its sides
// get the "brighter inside" credit against the near-white outside.
TEST(FindPage, FindsASheetHeldBeforeABrightWindow) {
  const ClutterPhoto photo = DrawClutterPhoto({Clutter::BeforeWindow, {960, 720}, 11});
  FinderParams unlit;
  unlit.backlit_l = 256;
  unlit.glare_l = 256;
  unlit.complete_top = 0;      // the side completion finds this sheet as well,
  unlit.level_iterations = 0;  // and so do the levelled paper mask
  unlit.print_page = false;    // and the page from print
  const std::optional<Corners> before = FindPage(photo.image, unlit);
  ASSERT_TRUE(before.has_value());
  EXPECT_LT(JaccardInFrame(*before, photo.corners, photo.image.size()), 0.6);
  const std::optional<Corners> page = FindPage(photo.image);
  ASSERT_TRUE(page.has_value());
  EXPECT_GE(JaccardInFrame(*page, photo.corners, photo.image.size()), 0.88);
}

// The confidence comes with the same corners FindPage gives, is 0 exactly
// where no page is credible, and rises with the score.
TEST(FindPage, ConfidenceComesWithTheCorners) {
  const ClutterPhoto photo = DrawClutterPhoto({Clutter::Plain, {960, 720}, 3});
  FinderDebug debug;
  const std::optional<FoundPage> found = FindPageWithConfidence(photo.image, {}, &debug);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->corners, *FindPage(photo.image));
  EXPECT_DOUBLE_EQ(found->confidence, Confidence(debug.score, {}));
  EXPECT_GT(found->confidence, 0.5);
  EXPECT_FALSE(FindPageWithConfidence(testing::DrawEmptySurface({960, 720}, 1)).has_value());

  const FinderParams p;
  EXPECT_EQ(Confidence(p.min_score - 1e-9, p), 0.0);
  EXPECT_EQ(Confidence(0.0, p), 0.0);
  EXPECT_EQ(Confidence(std::nan(""), p), 0.0);
  double last = Confidence(p.min_score, p);
  EXPECT_GE(last, 0.0);
  for (double score : {0.1, 0.2, 0.4, 0.8}) {
    const double c = Confidence(score, p);
    EXPECT_GT(c, last) << score;
    EXPECT_LE(c, 1.0) << score;
    last = c;
  }
}

// A quadrilateral only counts as a page when it is convex and neither a
// sliver nor degenerate; a receipt's long narrow shape still counts.
// A page drawn with exact pixel coverage (pixel centres at whole
// coordinates) on photos small and large: its corners come back where they
// were drawn, within a fraction of a pixel. The working images are area
// reductions of the photo; scaling a corner back from them must scale the
// pixel edges, or it lands up to 1.5 pixels up and to the left on a
// 12-megapixel photo.
TEST(FindPage, CornersComeBackWhereTheyWereDrawnAtAnySize) {
  for (const cv::Size size : {cv::Size(960, 720), cv::Size(4000, 3000)}) {
    const double x0 = 0.25 * size.width + 0.3, x1 = 0.75 * size.width - 0.4;
    const double y0 = 0.2 * size.height + 0.25, y1 = 0.8 * size.height - 0.3;
    // Coverage of pixel i by [lo, hi] along one axis.
    const auto cover = [](int i, double lo, double hi) {
      return std::max(0.0, std::min(i + 0.5, hi) - std::max(i - 0.5, lo));
    };
    cv::Mat img(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
      const double cy = cover(y, y0, y1);
      for (int x = 0; x < size.width; ++x) {
        const double c = cy * cover(x, x0, x1);
        img.at<cv::Vec3b>(y, x) = cv::Vec3b::all(cv::saturate_cast<uchar>(70 + c * 160));
      }
    }
    const std::optional<Corners> page = FindPage(img);
    ASSERT_TRUE(page.has_value()) << size;
    const Corners truth = {cv::Point2d(x0, y0), cv::Point2d(x1, y0), cv::Point2d(x0, y1),
                           cv::Point2d(x1, y1)};
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR((*page)[k].x, truth[k].x, 0.4) << size << " corner " << k;
      EXPECT_NEAR((*page)[k].y, truth[k].y, 0.4) << size << " corner " << k;
    }
  }
}

TEST(IsPageShape, RejectsSliversAndSelfCrossingQuads) {
  using detail::Quad;
  const FinderParams p;
  struct Case {
    const char* name;
    Quad q;
    bool page;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"page", {{{100, 100}, {500, 120}, {480, 560}, {90, 540}}}, true},
      {"receipt 1:3.5", {{{300, 50}, {400, 50}, {400, 400}, {300, 400}}}, true},
      {"sliver 1:20", {{{100, 100}, {600, 100}, {600, 125}, {100, 125}}}, false},
      {"thin strip", {{{100, 100}, {200, 100}, {200, 110}, {100, 110}}}, false},
      {"crossing itself", {{{100, 100}, {500, 500}, {500, 100}, {100, 500}}}, false},
      {"three in a row", {{{100, 100}, {300, 100}, {500, 100}, {300, 400}}}, false},
      {"not finite", {{{100, 100}, {500, 100}, {500, nan}, {100, 500}}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::IsPageShape(c.q, 640, 480, p), c.page) << c.name;
}

// The overlap of two convex quads, against the count of pixel centres
// inside both. The fold facet and page pair (from a folded letter) is one
// that cv::intersectConvexConvex gave as more than twice the facet's area,
// and the facet then passed for the page itself.
TEST(OverlapArea, MatchesThePixelsInBothQuads) {
  using detail::Quad;
  struct Case {
    const char* name;
    Quad a, b;
  };
  const Case cases[] = {
      {"facet across a page",
       {{{254.65716691327177, 181.60251397360338},
         {472.48289418135403, 206.63522528384658},
         {458.66459282353873, 312.15679928898214},
         {241.78961915771941, 282.2721522964539}}},
       {{{270.18098353749906, 60.151478031119559},
         {485.61981231673275, 106.31694134095535},
         {446.15799664553799, 407.66171555735173},
         {229.5448133560586, 378.06975062709495}}}},
      {"nested",
       {{{100, 100}, {300, 100}, {300, 300}, {100, 300}}},
       {{{50, 50}, {400, 60}, {390, 380}, {40, 370}}}},
      {"apart",
       {{{10, 10}, {60, 10}, {60, 60}, {10, 60}}},
       {{{100, 100}, {200, 100}, {200, 200}, {100, 200}}}},
      {"opposite turns",
       {{{100, 100}, {100, 300}, {300, 300}, {300, 100}}},
       {{{200, 150}, {400, 150}, {400, 250}, {200, 250}}}},
  };
  for (const Case& c : cases) {
    const auto mask = [](const Quad& q) {
      std::vector<cv::Point> pts;
      for (const cv::Point2d& pt : q) pts.emplace_back(cv::Point2d(pt * 8.0));
      cv::Mat m = cv::Mat::zeros(4000, 4000, CV_8U);
      cv::fillConvexPoly(m, pts, cv::Scalar(255));
      return m;
    };
    cv::Mat both;
    cv::bitwise_and(mask(c.a), mask(c.b), both);
    const double pixels = cv::countNonZero(both) / 64.0;
    const double area = detail::OverlapArea(c.a, c.b);
    EXPECT_NEAR(area, pixels, 0.01 * std::max(pixels, 100.0)) << c.name;
    EXPECT_LE(area,
              std::min(std::abs(detail::PolyArea(c.a)), std::abs(detail::PolyArea(c.b))) + 1e-6)
        << c.name;
  }
}

// On the scenes of the misses seen on real photos a found page, right or
// wrong, is a convex quadrilateral of sensible shape, and its confidence
// lies in 0..1.
TEST(FindPage, AnswersOnHardScenesAreNeverSliversOrSelfCrossing) {
  for (Clutter kind : testing::kMissScenes) {
    for (unsigned state : {1u, 2u}) {
      const cv::Size size = state % 2 ? cv::Size(960, 720) : cv::Size(720, 960);
      const ClutterPhoto photo = DrawClutterPhoto({kind, size, state});
      const std::optional<FoundPage> found = FindPageWithConfidence(photo.image);
      if (!found) continue;
      const Corners& c = found->corners;
      const detail::Quad q = {c[kTopLeft], c[kTopRight], c[kBottomRight], c[kBottomLeft]};
      EXPECT_TRUE(detail::IsPageShape(q, size.width, size.height, {}))
          << testing::ClutterName(kind) << " " << state;
      EXPECT_GT(found->confidence, 0.0);
      EXPECT_LE(found->confidence, 1.0);
    }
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
  EXPECT_EQ(detail::ArgsortDescending(v), descending);
  EXPECT_EQ(detail::ArgsortAscending(v), ascending);
  EXPECT_TRUE(detail::ArgsortAscending({}).empty());
}

// The finder's own Lab conversion stays within two levels of OpenCV's on
// every channel, over a grid of colours (blacks, whites, saturated hues).
TEST(ComputeFeatures, LabMatchesOpenCvWithinTwoLevels) {
  cv::Mat colours(64, 64 * 16, CV_8UC3);
  for (int i = 0; i < colours.rows; ++i) {
    for (int j = 0; j < colours.cols; ++j) {
      colours.at<cv::Vec3b>(i, j) =
          cv::Vec3b(cv::saturate_cast<uchar>(4 * i + 3), cv::saturate_cast<uchar>((j % 64) * 4),
                    cv::saturate_cast<uchar>((j / 64) * 17));
    }
  }
  const detail::Features f = detail::ComputeFeatures(colours);
  cv::Mat expected, diff;
  cv::cvtColor(colours, expected, cv::COLOR_BGR2Lab);
  cv::absdiff(f.lab, expected, diff);
  double worst = 0;
  cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
  EXPECT_LE(worst, 2.0);
  EXPECT_LT(cv::mean(diff)[0] + cv::mean(diff)[1] + cv::mean(diff)[2], 1.0);
}

TEST(FrameVariants, MoveASideOutOntoTheNearestParallelFrameEdge) {
  // Clockwise quad in a 200 x 100 image, bottom side at y = 80 (slightly
  // slanted), left and right sides leaning outwards.
  const detail::Quad q = {cv::Point2d(50, 10), cv::Point2d(150, 10), cv::Point2d(160, 82),
                          cv::Point2d(40, 78)};
  FinderParams p;
  const std::vector<detail::Quad> v = detail::FrameVariants(q, 200, 100, p);
  // Among the variants: the bottom side moved down to the last row, with
  // the corners slid along the left and right sides.
  bool bottom = false;
  for (const detail::Quad& r : v) {
    EXPECT_TRUE(detail::IsConvex(r));
    if (detail::OnFrameEdge(r[2], r[3], 200, 100)) {
      bottom = true;
      EXPECT_EQ(r[0], q[0]);
      EXPECT_EQ(r[1], q[1]);
      EXPECT_NEAR(r[2].y, 99, 1e-9);
      EXPECT_NEAR(r[3].y, 99, 1e-9);
      // Still on the right and left side lines.
      EXPECT_NEAR(r[2].x, 150 + 10 * 89.0 / 72.0, 1e-9);
      EXPECT_NEAR(r[3].x, 50 - 10 * 89.0 / 68.0, 1e-9);
    }
  }
  EXPECT_TRUE(bottom);
  EXPECT_FALSE(detail::OnFrameEdge(q[2], q[3], 200, 100));
  EXPECT_TRUE(detail::OnFrameEdge({0.5, 3}, {-1, 90}, 200, 100));
  EXPECT_TRUE(detail::OnFrameEdge({3, 99}, {180, 98}, 200, 100));
}

// Quads of two lines and two frame sides: a white area running out of the
// photo at its top-left corner, and a white band across the photo from the
// left edge to the right.
TEST(FrameLineQuads, OutlineAPaperRunningOutAtACornerOrAcross) {
  struct Case {
    const char* name;
    cv::Rect paper;
  };
  for (const Case& c :
       {Case{"corner", cv::Rect(0, 0, 200, 150)}, Case{"band", cv::Rect(0, 60, 320, 120)}}) {
    cv::Mat img(240, 320, CV_8UC3, cv::Scalar(60, 90, 140));
    img(c.paper).setTo(cv::Scalar(230, 230, 230));
    cv::GaussianBlur(img, img, cv::Size(0, 0), 0.8);
    cv::Mat gray;
    cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
    FinderParams p;
    const detail::MergedLines lines = detail::DetectLines(gray, p);
    const cv::Point2d tl(c.paper.x, c.paper.y), br(c.paper.br().x - 1, c.paper.br().y - 1);
    const Corners truth = {tl, cv::Point2d(br.x, tl.y), cv::Point2d(tl.x, br.y), br};
    double best = 0;
    for (const detail::Quad& q : detail::FrameLineQuads(lines, 320, 240, p)) {
      best = std::max(best, JaccardInFrame(OrderCorners(q), truth, img.size()));
    }
    EXPECT_GE(best, 0.97) << c.name;
  }
}

// The ungated frame-edge credit (frame_credit), when turned on, finds a
// page whose bottom side is out of the photo, where without it (and
// without the side completion and the gated credit, frame_cut_w, which
// find this page too) the answer stops at a line of the page.
TEST(FindPage, FrameCreditFindsThePartOfACutPageShown) {
  const ClutterPhoto photo = DrawClutterPhoto({Clutter::CutByFrame, {960, 720}, 13});
  FinderParams on;
  on.frame_credit = true;
  on.complete_top = 0;
  const std::optional<Corners> page = FindPage(photo.image, on);
  ASSERT_TRUE(page.has_value());
  EXPECT_GE(JaccardInFrame(*page, photo.corners, photo.image.size()), 0.95);
  FinderParams off_params;
  off_params.complete_top = 0;
  off_params.frame_cut_w = 0;
  const std::optional<Corners> off = FindPage(photo.image, off_params);
  ASSERT_TRUE(off.has_value());
  EXPECT_LT(JaccardInFrame(*off, photo.corners, photo.image.size()), 0.9);
}

// A page running out of the photo on one side or at a corner, its print
// running on to the frame: without the credit for its sides along the
// frame edge the answer stops at a line on the page (a table's rule, a row
// of print, the edge of a coloured block).
TEST(FindPage, FindsThePageRunningOutOfThePhoto) {
  FinderParams without;
  without.frame_cut_w = 0;
  for (const StepCase& c : {StepCase{Clutter::CutByFrame, 13, &without, 0.8, 0.93},
                            StepCase{Clutter::HeldCut, 19, &without, 0.8, 0.93},
                            StepCase{Clutter::CutAtCorner, 8, &without, 0.8, 0.93},
                            StepCase{Clutter::CutAtCorner, 18, &without, 0.8, 0.93}})
    ExpectStepMattersInFrame(c);
}

// A page running out of the photo at a corner, close up, both its sides
// there leaving the photo across other edges of it: they meet the side
// along the frame edge outside the photo, where they cannot be seen to run
// on into it. A side that is plainly the page's elsewhere is not asked to.
TEST(FindPage, ThePagesSidesMayMeetTheFrameSideOutsideThePhoto) {
  FinderParams without;
  without.frame_run_seen = 0;
  for (const StepCase& c : {StepCase{Clutter::CutAtCorner, 4, &without, 0.8, 0.95},
                            StepCase{Clutter::CutAtCorner, 48, &without, 0.8, 0.95},
                            StepCase{Clutter::CloseTurned, 15, &without, 0.8, 0.95}})
    ExpectStepMattersInFrame(c);
}

// A page running out of the photo at a corner with a deep shadow across
// it: the paper along the frame edge in the shadow is far darker than the
// lit paper, but print runs on through it to the frame, and it counts as
// the page's paper.
TEST(FindPage, FindsThePageRunningOutOfThePhotoInADeepShadow) {
  FinderParams without;
  without.frame_shade_print = 0;
  for (unsigned state : {12u, 19u})
    ExpectStepMattersInFrame(StepCase{Clutter::CutAtCorner, state, &without, 0.6, 0.95});
}

// A page running out of the photo at a corner, with a shadow's edge across
// it: the outline along that edge has four crisp sides and outscores the
// page, whose sides run out of the photo. The edge cuts the page's words in
// two, so that outline ranks lower, and the page is found.
TEST(FindPage, AnOutlineAcrossThePagesWordsGivesWay) {
  FinderParams without;
  without.straddle_w = 0;
  ExpectStepMattersInFrame(StepCase{Clutter::CutAtCorner, 22, &without, 0.6, 0.9});
}

// A page so close and turned that it runs out of the photo on every side:
// the table shows only in some of the photo's corners, cut off by the
// page's sides, and the best outline is a ruled table or a block printed
// on the page. Or a long receipt across the photo, its ends out of it,
// whose best outline runs from its dashed rules out onto the ground. The
// page is the frame cut by its sides, its sides not seen outside the
// photo, with a modest confidence: it stands on the paper and print
// reaching the frame, not on an outline.
TEST(FindPage, APageRunningOutOnEverySideIsTheFrameCutByItsSides) {
  FinderParams without;
  without.cut_max = 0;
  const std::pair<Clutter, unsigned> cases[] = {
      {Clutter::CloseTurned, 4},    {Clutter::CloseTurned, 6},      // on wood, on a rug
      {Clutter::CloseTurned, 32},   {Clutter::ReceiptAcross, 40},   // plain table, wood
      {Clutter::ReceiptAcross, 48}, {Clutter::ReceiptAcross, 49}};  // rug, wood
  for (const auto& [kind, state] : cases) {
    const ClutterPhoto photo = testing::DrawScene(kind, state);
    const std::string name = testing::ClutterName(kind) + " " + std::to_string(state);
    const std::optional<Corners> inner = FindPage(photo.image, without);
    EXPECT_LT(inner ? JaccardInFrame(*inner, photo.corners, photo.image.size()) : 0.0, 0.6) << name;
    const std::optional<FoundPage> found = FindPageWithConfidence(photo.image);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_GE(JaccardInFrame(found->corners, photo.corners, photo.image.size()), 0.95) << name;
    EXPECT_GT(found->confidence, 0.0) << name;
    EXPECT_LE(found->confidence, FinderParams{}.fill_confidence) << name;
  }
}

// A receipt across a photo of a grey table, its ends out of the photo, its
// lines of print running across it. The best outline ends at two of those
// lines. The blurred grey fringe of the print beside them is of the
// table's colour, but it is print on the paper, not ground beyond the
// outline, and the receipt is the frame cut by its long sides.
TEST(FindPage, TheGreyFringeOfPrintIsNotTheGround) {
  constexpr int kW = 408, kH = 547;
  cv::Mat img(kH, kW, CV_8UC3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const double s = 10 * std::sin(x * 0.15 + y * 0.02 + 3 * std::sin(y * 0.01));
      img.at<cv::Vec3b>(y, x) =
          cv::Vec3b(cv::saturate_cast<uchar>(120 + s), cv::saturate_cast<uchar>(135 + s),
                    cv::saturate_cast<uchar>(150 + s));
    }
  }
  const double ang = 40 * CV_PI / 180, b = 0.28 * kW, a = 500;
  const cv::Point2d u(std::sin(ang), -std::cos(ang)), v(std::cos(ang), std::sin(ang));
  const cv::Point2d c(kW * 0.5, kH * 0.5);
  const std::vector<cv::Point2d> band = {c - v * b - u * a, c + v * b - u * a, c + v * b + u * a,
                                         c - v * b + u * a};
  const std::vector<cv::Point> outline(band.begin(), band.end());
  cv::fillConvexPoly(img, outline, cv::Scalar(235, 238, 240), cv::LINE_AA);
  cv::RNG rng(5);
  for (double t = -a + 20; t < a - 20; t += 22) {
    const cv::Point2d start = c + u * t - v * (0.7 * b);
    cv::line(img, start, start + v * (rng.uniform(0.3, 0.9) * 1.4 * b), cv::Scalar(60, 60, 60), 3,
             cv::LINE_AA);
  }
  cv::GaussianBlur(img, img, cv::Size(0, 0), 0.8);
  const Corners truth = {band[0], band[1], band[3], band[2]};
  const auto in_frame = [&](const FinderParams& p) { return FoundInFrame(img, truth, p); };
  FinderParams without;
  without.cut_fringe = 0;
  EXPECT_LT(in_frame(without), 0.9);
  EXPECT_GE(in_frame(FinderParams{}), 0.95);
}

// A page with only a few handwritten words on it, photographed close up
// and turned 15 to 25 degrees on a wooden table, its corners out of the
// photo. No outline of it is credible, or only one made of the strokes,
// and the words are too little print for a page filling the photo. The
// page is the frame cut by its sides, with the table beyond them, at half
// the confidence of a page whose print reaches the frame.
TEST(FindPage, AHandwrittenPageRunningOutOnEverySideIsTheFrameCutByItsSides) {
  constexpr int kW = 720, kH = 960;
  for (const unsigned state : {4u, 21u}) {  // a weak outline of strokes; no outline credible
    cv::RNG rng(state * 11 + 3);
    cv::Mat img(kH, kW, CV_8UC3);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const double s = 14 * std::sin(x * 0.05 + 2 * std::sin(y * 0.013)) + rng.gaussian(3);
        img.at<cv::Vec3b>(y, x) =
            cv::Vec3b(cv::saturate_cast<uchar>(40 + s), cv::saturate_cast<uchar>(75 + s),
                      cv::saturate_cast<uchar>(120 + s));
      }
    }
    const double ang = (state % 2 ? 1 : -1) * rng.uniform(15., 25.) * CV_PI / 180;
    const cv::Point2d u(std::cos(ang), std::sin(ang)), v(-std::sin(ang), std::cos(ang));
    const cv::Point2d c(kW * 0.5, kH * 0.5);
    const double a = 0.5 * (kW * std::abs(u.x) + kH * std::abs(u.y)) * rng.uniform(0.85, 0.95);
    const double b = 0.5 * (kW * std::abs(v.x) + kH * std::abs(v.y)) * rng.uniform(0.85, 0.95);
    const std::vector<cv::Point2d> page = {c - u * a - v * b, c + u * a - v * b, c + u * a + v * b,
                                           c - u * a + v * b};
    const std::vector<cv::Point> outline(page.begin(), page.end());
    cv::fillConvexPoly(img, outline, cv::Scalar(215, 220, 222), cv::LINE_AA);
    for (int word = 0; word < 4; ++word) {
      const cv::Point2d start = c + u * rng.uniform(-0.6, 0.2) * a + v * (-0.7 + 0.4 * word) * b;
      const double len = rng.uniform(0.3, 0.7) * a;
      std::vector<cv::Point> stroke;
      for (int k = 0; k <= 60; ++k) {
        const double t = k / 60.0 * len;
        stroke.emplace_back(start + u * t +
                            v * (25 * std::sin(t * 0.12) + 10 * std::sin(t * 0.31)));
      }
      cv::polylines(img, stroke, false, cv::Scalar(70, 60, 60), 3, cv::LINE_AA);
    }
    cv::GaussianBlur(img, img, cv::Size(0, 0), 0.8);
    const Corners truth = {page[0], page[1], page[3], page[2]};
    FinderParams without;
    without.cut_weak = 0;
    const std::optional<Corners> before = FindPage(img, without);
    EXPECT_LT(before ? JaccardInFrame(*before, truth, img.size()) : 0.0, 0.8) << state;
    const std::optional<FoundPage> found = FindPageWithConfidence(img);
    ASSERT_TRUE(found.has_value()) << state;
    EXPECT_GE(JaccardInFrame(found->corners, truth, img.size()), 0.95) << state;
    EXPECT_GT(found->confidence, 0.0) << state;
    EXPECT_LE(found->confidence, 0.5 * FinderParams{}.fill_confidence) << state;
  }
}

// The credit for a side along the frame edge, side by side: a white page
// with rows of print whose right side is the frame edge, on a table, and
// the same quad where the page ends before the frame.
TEST(FrameCredit, OnlyWherePaperReachesTheFrame) {
  struct Case {
    const char* name;
    int page_right;     // the page's last column (319: up to the frame)
    cv::Scalar beyond;  // what lies between the page and the frame
    cv::Scalar paper;   // the page's colour
    double shade;       // light on the page's right half, a factor
    bool credited;
  };
  const cv::Scalar table(60, 90, 140), white(225, 225, 225);
  for (const Case& c :
       {Case{"paper to the frame", 319, table, white, 1.0, true},
        Case{"paper in shadow to the frame", 319, table, white, 0.75, true},
        Case{"paper in deep shadow to the frame", 319, table, white, 0.45, true},
        Case{"dark grey wall before the frame", 250, cv::Scalar(100, 100, 100), white, 1.0, false},
        Case{"table before the frame", 250, table, white, 1.0, false},
        Case{"grey table before the frame", 250, cv::Scalar(150, 150, 150), white, 1.0, false},
        Case{"window before the frame", 250, cv::Scalar(252, 250, 252), cv::Scalar(185, 185, 185),
             1.0, false},
        Case{"skin to the frame", 319, table, cv::Scalar(120, 150, 210), 1.0, false}}) {
    cv::Mat img(240, 320, CV_8UC3, table);
    img(cv::Rect(60, 40, 320 - 60, 160)).setTo(c.beyond);
    img(cv::Rect(60, 40, c.page_right - 60 + 1, 160)).setTo(c.paper);
    for (int y = 55; y < 190; y += 12) cv::line(img, {72, y}, {c.page_right, y}, {40, 40, 40}, 2);
    if (c.shade != 1.0) {
      cv::Mat half = img(cv::Rect(200, 0, 120, 240));
      half.convertTo(half, -1, c.shade);
    }
    cv::GaussianBlur(img, img, cv::Size(0, 0), 0.8);
    FinderParams p;
    detail::Features f = detail::ComputeFeatures(img);
    f.print = detail::PrintMap(f.gray, p);
    const detail::Quad q = {cv::Point2d(60, 40), cv::Point2d(319, 40), cv::Point2d(319, 199),
                            cv::Point2d(60, 199)};
    std::vector<detail::ScoreTerms> terms;
    detail::ScoreQuads({q}, f, detail::MergedLines{}, p, &terms);
    EXPECT_EQ(terms[0].frame[1], c.credited) << c.name;
    EXPECT_FALSE(terms[0].frame[0] || terms[0].frame[2] || terms[0].frame[3]) << c.name;
  }
}

TEST(ContourToQuad, ReducesAPolygonToFourCorners) {
  detail::Quad q;
  // A four-cornered outline keeps its corners.
  ASSERT_TRUE(detail::ContourToQuad({{100, 100}, {300, 110}, {290, 300}, {90, 280}}, q));
  EXPECT_NEAR(std::abs(detail::PolyArea(q)), 37150, 1);
  // A regular pentagon keeps five vertices at every tolerance: four of its
  // edges are extended until they meet, which gives a convex quad around it.
  std::vector<cv::Point> pentagon;
  for (int i = 0; i < 5; ++i) {
    const double a = 2 * CV_PI * i / 5;
    pentagon.emplace_back(int(std::lround(500 + 200 * std::sin(a))),
                          int(std::lround(500 - 200 * std::cos(a))));
  }
  ASSERT_TRUE(detail::ContourToQuad(pentagon, q));
  EXPECT_TRUE(detail::IsConvex(q));
  std::vector<cv::Point2f> quad_poly;
  for (const cv::Point2d& p : q) quad_poly.emplace_back(p);
  for (const cv::Point& p : pentagon)
    EXPECT_GE(cv::pointPolygonTest(quad_poly, cv::Point2f(p), true), -1.0);
  // A segment encloses nothing.
  EXPECT_FALSE(detail::ContourToQuad({{0, 0}, {10, 0}}, q));
}

}  // namespace
}  // namespace rectilux::find
