// A white page before light coloured ground: lines, edge support and the
// brightness test also on the grey image with colour darkened.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "find/finder_internal.h"
#include "scene_checks.h"

namespace rectilux::find {
namespace {

using testing::Clutter;
using testing::DrawScene;
using testing::FoundJaccard;

// A sheet held over light tinted floor tiles as bright as the paper: in
// grey levels its sides hardly show, and a quad of grout lines wins. The
// paper is whiter than the tiles once colour counts against brightness.
TEST(NeutralGrey, FindsAWhitePageOverLightColouredTiles) {
  // The print page inside a winner running on over the tiles finds the
  // page as well (ground_ratio), and so does the page the grout stops at
  // (sheet_ratio); the step is measured without them.
  FinderParams without;
  without.neutral_k = 0;
  without.ground_ratio = 0;
  without.sheet_ratio = 0;
  for (unsigned state : {2u, 10u}) {
    const testing::ClutterPhoto photo = DrawScene(Clutter::HeldOverTiles, state);
    EXPECT_LT(FoundJaccard(photo, without), 0.5) << state;
    EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95) << state;
  }
}

// Only a light, coloured ground turns the image on: not a dark or a grey
// one. Colour darkens, a white patch stays white.
TEST(NeutralGrey, OnlyOnLightColouredGround) {
  const FinderParams p;
  struct Ground {
    cv::Scalar bgr;
    bool on;
  };
  for (const Ground& g : {Ground{{200, 180, 230}, true}, Ground{{215, 215, 215}, false},
                          Ground{{60, 90, 140}, false}}) {
    cv::Mat bgr(60, 80, CV_8UC3, g.bgr);
    bgr(cv::Rect(30, 20, 20, 20)).setTo(cv::Scalar(232, 235, 236));
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    const cv::Mat neutral = detail::NeutralGrey(bgr, gray, p);
    ASSERT_EQ(!neutral.empty(), g.on) << g.bgr;
    if (!g.on) continue;
    EXPECT_GT(int(neutral.at<uchar>(30, 40)) - int(neutral.at<uchar>(5, 5)), 50);
  }
}

}  // namespace
}  // namespace rectilux::find
