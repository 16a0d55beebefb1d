// The upright turn read off the text with Tesseract, on generated photos of
// pages lying on cluttered surfaces with their words turned by each quarter.
#include <gtest/gtest.h>

#include "scan/scan_page.h"
#include "scan/scan_photo.h"
#include "scan/text_scene.h"
#include "scan/upright.h"

namespace rectilux::scan {
namespace {

using rectilux::testing::Clutter;
using rectilux::testing::DrawTextPhoto;
using rectilux::testing::MarkIsTopLeft;
using rectilux::testing::TextPhotoScene;

// One detector for the whole suite, as one worker of the program uses it
// for all of its photos.
UprightDetector& Detector() {
  static UprightDetector detector;
  return detector;
}

TEST(Upright, EveryQuarterTurnIsReadOffTheText) {
  struct Case {
    Clutter clutter;
    int turn;
  };
  const Case cases[] = {{Clutter::Wood, 0},
                        {Clutter::Tiles, 90},
                        {Clutter::Stripes, 180},
                        {Clutter::SecondSheet, 270}};
  for (const Case& c : cases) {
    TextPhotoScene scene;
    scene.clutter = c.clutter;
    scene.turn = c.turn;
    const auto photo = DrawTextPhoto(scene);
    const std::optional<Corners> corners = FindPageCorners(photo.image);
    ASSERT_TRUE(corners) << c.turn;
    const cv::Mat page = Straighten(photo.image, *corners);
    const UprightDecision d = Detector().Decide(page);
    EXPECT_EQ(d.turn, c.turn) << "clutter " << static_cast<int>(c.clutter);
    EXPECT_NE(d.source, UprightSource::kNoText);
    EXPECT_TRUE(MarkIsTopLeft(TurnPage(page, d.turn))) << c.turn;
  }
}

TEST(Upright, PageWithoutTextIsNotTurned) {
  TextPhotoScene scene;
  scene.words = false;
  scene.turn = 90;
  const auto photo = DrawTextPhoto(scene);
  const std::optional<Corners> corners = FindPageCorners(photo.image);
  ASSERT_TRUE(corners);
  const UprightDecision d = Detector().Decide(Straighten(photo.image, *corners));
  EXPECT_EQ(d.turn, 0);
  EXPECT_EQ(d.source, UprightSource::kNoText);
}

}  // namespace
}  // namespace rectilux::scan
