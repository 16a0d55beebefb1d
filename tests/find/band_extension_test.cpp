// Coloured bands printed to a page's edge: the page is found with its band,
// and nothing that merely lies beside a page is taken for one.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "scene_checks.h"

namespace rectilux::find {
namespace {

using testing::Clutter;
using testing::ClutterPhoto;
using testing::DrawScene;
using testing::ExpectStepMatters;
using testing::FoundJaccard;
using testing::StepCase;

FinderParams WithoutBands() {
  FinderParams p;
  p.band_extend = false;
  return p;
}

// Children's book pages with a coloured top band, and a letter with a dark
// band at one edge: without the extension the white part alone is found.
TEST(BandExtension, FindsThePageWithItsBand) {
  struct Case {
    Clutter kind;
    unsigned state;
  };
  for (const Case& c :
       {Case{Clutter::BookBand, 4}, Case{Clutter::BookBand, 8}, Case{Clutter::BookBand, 11}}) {
    const ClutterPhoto photo = DrawScene(c.kind, c.state);
    const std::string name = testing::ClutterName(c.kind) + "_" + std::to_string(c.state);
    EXPECT_LT(FoundJaccard(photo, WithoutBands()), 0.9) << name;
    EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95) << name;
  }
}

// A band of nearly the table's colour steps to the table faintly, as
// faintly as wood grain or a tile's edge does. It is taken by the pictures
// printed on it and by being flatter than the ground: on wood (3) and on
// plain tables (7, 10).
TEST(BandExtension, FindsABandOfNearlyTheTablesColourByThePicturesOnIt) {
  FinderParams without;
  without.band_faint_step = 0;
  for (unsigned state : {3u, 7u, 10u}) {
    const ClutterPhoto photo = DrawScene(Clutter::BookBand, state);
    EXPECT_LT(FoundJaccard(photo, without), 0.85) << state;
    EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95) << state;
  }
}

// A band within a few units of the table's colour steps to it by as
// little as 3 at its edge and its ends: on plain tables (book band 13,
// 32) and on wood (50). A sheet of paper under the page steps as faintly
// to the ground, and its ruled lines pass for pictures; being paper, it is
// too near the page's colour to be a band (on a sheet 23). Big pictures
// over most of a band's rows made it as uneven as wood grain (book band
// 49, on wood); the band's flatness is that of its rows mostly in its
// colour. A picture printed up to one end of a faint band (book band 35)
// leaves that end unjudged where it lies, not failed.
TEST(BandExtension, TakesABandSteppingFaintlyButNoSheetUnderThePage) {
  FinderParams five;
  five.band_faint_step = 5;
  FinderParams any_colour;
  any_colour.band_faint_paper_de = 0;
  FinderParams all_rows;
  all_rows.band_spread_own_rows = false;
  FinderParams pictured_ends;
  pictured_ends.band_end_pictures = false;
  for (const StepCase& c : {StepCase{Clutter::BookBand, 13, &five, 0.9, 0.95},
                            StepCase{Clutter::BookBand, 32, &five, 0.9, 0.95},
                            StepCase{Clutter::BookBand, 50, &five, 0.9, 0.95},
                            StepCase{Clutter::OnSheet, 23, &any_colour, 0.9, 0.95},
                            StepCase{Clutter::BookBand, 49, &all_rows, 0.9, 0.95},
                            StepCase{Clutter::BookBand, 35, &pictured_ends, 0.9, 0.95}})
    ExpectStepMatters(c);
}

// Large pictures on a book's band leave rows mostly off the band's
// colour, which ended the band at the first picture (book band 6). Past
// them the band's colour comes back and the band runs on to its edge. A
// dark band with a picture in it is also more than half as deep as the
// white part beside it (dark band 3 and 6).
TEST(BandExtension, LooksPastPicturesOnTheBand) {
  FinderParams without;
  without.band_pictures = 0;
  FinderParams shallow;
  shallow.band_max_depth = 0.5;
  struct Case {
    Clutter kind;
    unsigned state;
    const FinderParams* shallow;  // also fails with this set, if any
  };
  for (const Case& c : {Case{Clutter::BookBand, 6, nullptr}, Case{Clutter::DarkBand, 3, &shallow},
                        Case{Clutter::DarkBand, 6, &shallow}}) {
    const ClutterPhoto photo = DrawScene(c.kind, c.state);
    const std::string name = testing::ClutterName(c.kind) + "_" + std::to_string(c.state);
    EXPECT_LT(FoundJaccard(photo, without), 0.85) << name;
    if (c.shallow) {
      EXPECT_LT(FoundJaccard(photo, *c.shallow), 0.85) << name;
    }
    EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95) << name;
  }
}

// A band of nearly the wood's colour under large pictures. Past the
// pictures the band's colour comes back, flat, where the rows before them
// were not (dark band 41), or as the colour of the rows just before them
// (book band 47); the band then ends where its rows leave that colour,
// however slowly (book band 17), and of its ends past pictures the deepest
// is kept (book band 44). Where the wood beside the band's ends is of its
// colour too, the ends are told by the grain starting (book band 19, 52).
TEST(BandExtension, FollowsABandOfTheWoodsColourPastItsPictures) {
  FinderParams before_only;
  before_only.band_back_flat = false;
  FinderParams own_colour;
  own_colour.band_back_before = false;
  FinderParams no_leave;
  no_leave.band_past_leave = false;
  FinderParams first_end;
  first_end.band_deepest = false;
  FinderParams no_texture;
  no_texture.band_texture = 0;
  for (const StepCase& c : {StepCase{Clutter::DarkBand, 41, &before_only, 0.9, 0.95},
                            StepCase{Clutter::BookBand, 47, &own_colour, 0.9, 0.95},
                            StepCase{Clutter::BookBand, 17, &no_leave, 0.85, 0.95},
                            StepCase{Clutter::BookBand, 44, &first_end, 0.9, 0.95},
                            StepCase{Clutter::BookBand, 19, &no_texture, 0.85, 0.95},
                            StepCase{Clutter::BookBand, 52, &no_texture, 0.85, 0.95}})
    ExpectStepMatters(c);
}

// Ground beyond a page that steps faintly or comes back past a pattern is
// no band where its rows are as uneven as the ground's: a rug's pattern
// (paws on a rug 3, past a picture) stays outside the page, and so does a
// light tile beyond a held sheet (held over tiles 6) where a faint step of
// 5 from ground of any colour is taken (by default the tile is not taken
// at all).
TEST(BandExtension, UnevenGroundIsNoBand) {
  FinderParams tile_step;
  tile_step.band_faint_step = 5;
  tile_step.band_faint_paper_de = 0;
  struct Case {
    Clutter kind;
    unsigned state;
    FinderParams even;
    double least;  // the index found stays at or above this
  };
  for (const Case& c : {Case{Clutter::HeldOverTiles, 6, tile_step, 0.9},
                        Case{Clutter::PawsOnRug, 3, FinderParams{}, 0.95}}) {
    const ClutterPhoto photo = DrawScene(c.kind, c.state);
    FinderParams uneven = c.even;
    uneven.band_spread = 100;
    EXPECT_LT(FoundJaccard(photo, uneven), 0.8) << c.state;
    EXPECT_GE(FoundJaccard(photo, c.even), c.least) << c.state;
  }
}

// A white page seen in perspective on an even, slightly noisy table, with
// what lies beyond its top side drawn by `beyond` (in page coordinates:
// the page is 600 x 800, y grows downwards, its top side at y = 0).
ClutterPhoto PageOnTable(void (*beyond)(cv::Mat& tex, int margin), bool band_on_page) {
  constexpr int kW = 600, kH = 800, kMargin = 300;
  // The scene drawn flat: the page with margin on every side, then warped.
  cv::Mat flat(kH + 2 * kMargin, kW + 2 * kMargin, CV_8UC3, cv::Scalar(95, 120, 130));
  beyond(flat, kMargin);
  const cv::Rect page(kMargin, kMargin, kW, kH);
  flat(page).setTo(cv::Scalar(238, 240, 242));
  if (band_on_page) flat(cv::Rect(kMargin, kMargin, kW, kH / 5)).setTo(cv::Scalar(150, 60, 120));
  for (int y = kMargin + kH / 3; y < kMargin + kH - 60; y += 30) {
    cv::rectangle(flat, cv::Rect(kMargin + 60, y, kW - 120, 10), cv::Scalar(40, 40, 40),
                  cv::FILLED);
  }
  const cv::Point2f src[4] = {
      {0, 0}, {float(flat.cols), 0}, {float(flat.cols), float(flat.rows)}, {0, float(flat.rows)}};
  const cv::Point2f dst[4] = {{60, 40}, {1000, 90}, {930, 1150}, {20, 1100}};
  const cv::Mat h = cv::getPerspectiveTransform(src, dst);
  ClutterPhoto photo;
  cv::warpPerspective(flat, photo.image, h, cv::Size(1040, 1200), cv::INTER_AREA,
                      cv::BORDER_CONSTANT, cv::Scalar(95, 120, 130));
  cv::Mat noise(photo.image.size(), CV_8UC3);
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(3));
  photo.image += noise;
  std::vector<cv::Point2f> corners = {{kMargin, kMargin},
                                      {kMargin + kW, kMargin},
                                      {kMargin, kMargin + kH},
                                      {kMargin + kW, kMargin + kH}};
  cv::perspectiveTransform(corners, corners, h);
  for (int i = 0; i < 4; ++i) photo.corners[i] = cv::Point2d(corners[i]);
  return photo;
}

// Only a strip bounded by the page's own sides is a band: a card wider than
// the page lying against its top side, a larger sheet under the page and a
// bare table stay outside the page.
TEST(BandExtension, LeavesWhatLiesBesideThePage) {
  struct Case {
    const char* name;
    void (*beyond)(cv::Mat&, int);
  };
  const Case cases[] = {
      {"bare table", [](cv::Mat&, int) {}},
      {"card wider than the page",
       [](cv::Mat& t, int m) {
         t(cv::Rect(m - 120, m - 160, 600 + 240, 160)).setTo(cv::Scalar(150, 60, 120));
       }},
      {"larger sheet under the page",
       [](cv::Mat& t, int m) {
         t(cv::Rect(m - 100, m - 140, 600 + 200, 800 + 240)).setTo(cv::Scalar(170, 110, 60));
       }},
      {"card narrower than the page",
       [](cv::Mat& t, int m) {
         t(cv::Rect(m + 100, m - 160, 600 - 200, 160)).setTo(cv::Scalar(150, 60, 120));
       }},
      {"card of nearly the table's colour with pictures, wider than the page",
       [](cv::Mat& t, int m) {
         t(cv::Rect(m - 120, m - 160, 600 + 240, 160)).setTo(cv::Scalar(100, 127, 137));
         for (int k = 0; k < 5; ++k) {
           cv::circle(t, cv::Point(m + 60 + 120 * k, m - 80), 30,
                      cv::Scalar(40 * k, 200 - 30 * k, 90), cv::FILLED);
         }
       }},
      {"the same card on wood grain of its colour",
       [](cv::Mat& t, int m) {
         for (int y = 0; y < t.rows; ++y) {
           const double grain = 14 * std::sin(y * 0.45 + 3 * std::sin(y * 0.02));
           t.row(y).setTo(cv::Scalar(95 + grain, 120 + grain, 130 + grain));
         }
         t(cv::Rect(m - 120, m - 160, 600 + 240, 160)).setTo(cv::Scalar(100, 127, 137));
         for (int k = 0; k < 5; ++k) {
           cv::circle(t, cv::Point(m + 60 + 120 * k, m - 80), 30,
                      cv::Scalar(40 * k, 200 - 30 * k, 90), cv::FILLED);
         }
       }},
  };
  for (const Case& c : cases) {
    EXPECT_GE(FoundJaccard(PageOnTable(c.beyond, false), FinderParams{}), 0.97) << c.name;
  }
  // The same top strip printed on the page itself is taken in.
  const ClutterPhoto banded = PageOnTable([](cv::Mat&, int) {}, true);
  EXPECT_GE(FoundJaccard(banded, FinderParams{}), 0.97);
  EXPECT_LT(FoundJaccard(banded, WithoutBands()), 0.9);
}

}  // namespace
}  // namespace rectilux::find
