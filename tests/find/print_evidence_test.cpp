// Print as evidence of a page: a blank rectangle with four clean sides
// gives way to the printed sheet held before it.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "find/finder_internal.h"
#include "scene_checks.h"

namespace rectilux::find {
namespace {

using testing::Clutter;
using testing::ClutterPhoto;
using testing::DrawScene;
using testing::JaccardIndex;

// A sheet held up before a wall with a picture on it, partly out of the
// photo: the picture's four sharp sides outscore the sheet, whose side along
// the frame edge shows no step. The picture has no print; the sheet has.
TEST(PrintEvidence, PrintedSheetWinsOverBlankRectangle) {
  // The print page takes the place of a winner beside the page too
  // (cross_ratio); the step is measured on its own.
  FinderParams without;
  without.print_ratio = 0;
  without.cross_ratio = 0;
  // So does the credit for a sheet cut by the frame where its paper and
  // print reach the frame.
  without.frame_cut_w = 0;
  for (unsigned state : {1u, 9u}) {
    const ClutterPhoto photo = DrawScene(Clutter::HeldCut, state);
    const std::optional<Corners> blank = FindPage(photo.image, without);
    const std::optional<Corners> page = FindPage(photo.image);
    ASSERT_TRUE(blank && page) << state;
    EXPECT_LT(JaccardIndex(*blank, photo.corners), 0.1) << state;
    // The true page runs out of the photo; the part inside is found.
    EXPECT_GE(JaccardIndex(*page, photo.corners), 0.85) << state;
  }
}

// A blank sheet alone is still a page.
TEST(PrintEvidence, BlankSheetAloneIsFound) {
  cv::Mat photo(720, 960, CV_8UC3, cv::Scalar(70, 90, 110));
  const std::vector<cv::Point> sheet = {{250, 120}, {700, 150}, {680, 640}, {230, 600}};
  cv::fillConvexPoly(photo, sheet, cv::Scalar(235, 238, 240), cv::LINE_AA);
  const std::optional<Corners> page = FindPage(photo);
  ASSERT_TRUE(page);
  const Corners truth = {cv::Point2d(250, 120), cv::Point2d(700, 150), cv::Point2d(230, 600),
                         cv::Point2d(680, 640)};
  EXPECT_GE(JaccardIndex(*page, truth), 0.97);
}

// A page 400 x 560 at (200, 80) on a table a little darker than the paper,
// with rows of print over all of it; `extra` draws more on the table.
cv::Mat PrintedPage(void (*extra)(cv::Mat&)) {
  cv::Mat img(720, 800, CV_8UC3, cv::Scalar(150, 165, 175));
  extra(img);
  cv::rectangle(img, cv::Rect(200, 80, 400, 560), cv::Scalar(236, 238, 240), cv::FILLED);
  for (int y = 110; y < 620; y += 18) {
    cv::rectangle(img, cv::Rect(230, y, 340, 4), cv::Scalar(40, 40, 40), cv::FILLED);
  }
  return img;
}

detail::Quad Rect(double x0, double y0, double x1, double y1) {
  return {cv::Point2d(x0, y0), cv::Point2d(x1, y0), cv::Point2d(x1, y1), cv::Point2d(x0, y1)};
}

// A side that cuts through the print (at a fold, a crease or a ruled line)
// moves out over the paper to the page's edge; a side with the ground or
// another sheet beyond it, or a block inside the page, stays.
TEST(PrintEvidence, SideCuttingPrintMovesToThePageEdge) {
  const FinderParams p;
  struct Case {
    const char* name;
    void (*extra)(cv::Mat&);
    detail::Quad quad;
    double top;  // expected top side
  };
  const Case cases[] = {
      {"cut at a fold", [](cv::Mat&) {}, Rect(200, 300, 600, 640), 80},
      {"the whole page", [](cv::Mat&) {}, Rect(200, 80, 600, 640), 80},
      {"a printed sheet beyond a gap",
       [](cv::Mat& m) {
         m(cv::Rect(200, 0, 400, 70)).setTo(cv::Scalar(236, 238, 240));
         for (int y = 10; y < 60; y += 18) m(cv::Rect(230, y, 340, 4)).setTo(cv::Scalar::all(40));
       },
       Rect(200, 80, 600, 640), 80},
      {"a block inside the page", [](cv::Mat&) {}, Rect(260, 300, 540, 500), 300},
  };
  for (const Case& c : cases) {
    const cv::Mat img = PrintedPage(c.extra);
    const detail::Features f = detail::ComputeFeatures(img);
    const detail::Quad out = detail::ExtendOverPrint(c.quad, f, detail::PrintMap(f.gray, p), p);
    EXPECT_NEAR(out[0].y, c.top, 2.5) << c.name;
    EXPECT_NEAR(out[1].y, c.top, 2.5) << c.name;
    EXPECT_NEAR(out[2].y, c.quad[2].y, 1e-9) << c.name;
  }
}

// Outlines ranked down for a side across the rows of print: one cutting
// the page's rows in two, in the middle or near their ends with the page's
// paper beyond, loses straddle_w of its score; the page's own outline, a
// side in the gap between two rows, and a side in the margin just past the
// rows' ends keep theirs.
TEST(PrintEvidence, SidesAcrossTheRowsRankLower) {
  const FinderParams p;
  struct Case {
    const char* name;
    detail::Quad quad;
    bool ranked_down;
  };
  const Case cases[] = {
      {"the whole page", Rect(200, 80, 600, 640), false},
      {"a side across the rows", Rect(200, 80, 400, 640), true},
      {"a side cutting off the rows' ends", Rect(200, 80, 566, 640), true},
      {"a side between two rows", Rect(200, 300, 600, 640), false},
      {"a side in the margin past the rows", Rect(200, 80, 576, 640), false},
  };
  const cv::Mat img = PrintedPage([](cv::Mat&) {});
  detail::Features f = detail::ComputeFeatures(img);
  f.print = detail::PrintMap(f.gray, p);
  std::vector<detail::Quad> quads;
  for (const Case& c : cases) quads.push_back(c.quad);
  std::vector<double> scores(quads.size(), 1.0);
  detail::RankDownSidesThroughPrint(f, f.print, quads, scores, p);
  for (std::size_t i = 0; i < quads.size(); ++i) {
    EXPECT_DOUBLE_EQ(scores[i], cases[i].ranked_down ? 1 - p.straddle_w : 1.0) << cases[i].name;
  }
}

}  // namespace
}  // namespace rectilux::find
