// A white page before light coloured ground: lines, edge support and the
// brightness test also on the grey image with colour darkened. A coloured
// card before dark grey ground: on the grey image with colour brightened.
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

// A light, coloured ground turns the image on with colour darkened (a
// white patch stands out brighter); a dark grey ground with colour
// brightened (a purple patch as dark as the ground stands out brighter).
// A light grey or a dark coloured ground leaves it off.
TEST(NeutralGrey, OnlyOnLightColouredOrDarkGreyGround) {
  const FinderParams p;
  struct Ground {
    cv::Scalar bgr, patch;
    bool on;
  };
  const cv::Scalar white(232, 235, 236), purple(110, 30, 75);
  for (const Ground& g :
       {Ground{{200, 180, 230}, white, true}, Ground{{60, 50, 45}, purple, true},
        Ground{{215, 215, 215}, white, false}, Ground{{60, 90, 140}, white, false}}) {
    cv::Mat bgr(60, 80, CV_8UC3, g.bgr);
    bgr(cv::Rect(30, 20, 20, 20)).setTo(g.patch);
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    const cv::Mat neutral = detail::NeutralGrey(bgr, gray, p);
    ASSERT_EQ(!neutral.empty(), g.on) << g.bgr;
    if (!g.on) continue;
    EXPECT_GT(int(neutral.at<uchar>(30, 40)) - int(neutral.at<uchar>(5, 5)), 50) << g.bgr;
  }
}

// A card with a soft shadow below and to the right: a bank card shaded
// from dark purple to rose on a slate table, and a navy business card with
// light writing on a dark brown desk (a ground of some colour itself). In
// grey levels the purple end, or the whole navy card, is as dark as the
// ground and its side there makes no line; the found card ends at a line
// across it, or no card is found.
TEST(NeutralGrey, FindsACardWhoseEndIsAsDarkAsTheGround) {
  FinderParams no_colour;
  no_colour.colour_k = 0;
  FinderParams grey_ground_only;  // the colour rule on a nearly grey ground alone
  grey_ground_only.colour_max_chroma = 20;
  const struct {
    const char* name;
    cv::Scalar ground;
    bool navy;
    FinderParams without;
  } cases[] = {
      {"purple card on slate", cv::Scalar(60, 50, 45), false, no_colour},
      {"navy card on a brown desk", cv::Scalar(50, 58, 70), true, grey_ground_only},
  };
  for (const auto& c : cases) {
    const cv::Size size(960, 720);
    cv::RNG rng(7);
    cv::Mat ground(size, CV_32FC3, c.ground);
    cv::Mat noise(size, CV_32FC3);
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(3));
    ground += noise;
    const cv::Size card_size(428, 270);
    cv::Mat card(card_size, CV_32FC3);
    if (c.navy) {
      card.setTo(cv::Scalar(110, 58, 28));
      for (int y : {80, 120, 200}) card(cv::Rect(40, y, 240, 14)).setTo(cv::Scalar::all(230));
    } else {
      for (int x = 0; x < card.cols; ++x) {
        const float t = float(x) / (card.cols - 1);
        card.col(x).setTo(
            cv::Scalar(110 + t * (95 - 110), 30 + t * (95 - 30), 75 + t * (160 - 75)));
      }
      card(cv::Rect(70, 100, 60, 45)).setTo(cv::Scalar(60, 180, 220));
    }
    const Corners truth{cv::Point2d(250, 230), cv::Point2d(690, 200), cv::Point2d(270, 520),
                        cv::Point2d(700, 490)};
    const std::vector<cv::Point2f> from{
        {0, 0}, {float(card.cols), 0}, {0, float(card.rows)}, {float(card.cols), float(card.rows)}};
    const std::vector<cv::Point2f> to{cv::Point2f(truth[0]), cv::Point2f(truth[1]),
                                      cv::Point2f(truth[2]), cv::Point2f(truth[3])};
    const cv::Mat h = cv::getPerspectiveTransform(from, to);
    cv::Mat warped, mask;
    cv::warpPerspective(card, warped, h, size);
    cv::warpPerspective(cv::Mat(card_size, CV_32F, cv::Scalar(1)), mask, h, size);
    // The shadow: the card's outline blurred, shifted and darkening the ground.
    cv::Mat shadow;
    cv::GaussianBlur(mask, shadow, cv::Size(0, 0), 6);
    cv::warpAffine(shadow, shadow, cv::Mat_<double>({2, 3}, {1, 0, 4, 0, 1, 5}), size);
    cv::Mat shadow3, mask3;
    cv::merge(std::vector<cv::Mat>(3, 1 - 0.35 * shadow), shadow3);
    cv::GaussianBlur(mask, mask, cv::Size(3, 3), 0);
    cv::merge(std::vector<cv::Mat>(3, mask), mask3);
    cv::Mat photo = ground.mul(shadow3).mul(cv::Scalar::all(1) - mask3) + warped.mul(mask3);
    testing::ClutterPhoto scene;
    photo.convertTo(scene.image, CV_8UC3);
    scene.corners = truth;
    EXPECT_LT(FoundJaccard(scene, c.without), 0.9) << c.name;
    EXPECT_GE(FoundJaccard(scene, FinderParams{}), 0.97) << c.name;
  }
}

}  // namespace
}  // namespace rectilux::find
