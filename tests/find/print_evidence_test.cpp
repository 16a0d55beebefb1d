// Print as evidence of a page: a blank rectangle with four clean sides
// gives way to the printed sheet held before it.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "clutter_scene.h"
#include "find/page_finder.h"

namespace rectilux::find {
namespace {

using testing::Clutter;
using testing::ClutterPhoto;
using testing::DrawClutterPhoto;
using testing::JaccardIndex;

// A sheet held up before a wall with a picture on it, partly out of the
// photo: the picture's four sharp sides outscore the sheet, whose side along
// the frame edge shows no step. The picture has no print; the sheet has.
TEST(PrintEvidence, PrintedSheetWinsOverBlankRectangle) {
  FinderParams without;
  without.print_ratio = 0;
  for (unsigned state : {1u, 9u}) {
    const cv::Size size = state % 2 ? cv::Size(960, 720) : cv::Size(720, 960);
    const ClutterPhoto photo = DrawClutterPhoto({Clutter::HeldCut, size, state});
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

}  // namespace
}  // namespace rectilux::find
