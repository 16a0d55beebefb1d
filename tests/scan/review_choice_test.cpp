// rectilux-scan's use of the review window, through the scripted window
// layer: a page that was turned upright is shown with its corners before the
// turn and its top side, and the user's keys become keep / make again / skip
// / stop with the corners and turn the page is made from.
#include <gtest/gtest.h>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "scan/scan_page.h"
#include "scan/scan_review.h"
#include "tuning/review_window.h"
#include "tuning/scripted_layer.h"

namespace rectilux::scan {
namespace {

using tuning::ScriptAction;
using tuning::ScriptedLayer;

Corners Quad(double l, double t, double r, double b) {
  return {cv::Point2d(l, t), cv::Point2d(r, t), cv::Point2d(l, b), cv::Point2d(r, b)};
}

struct ReviewChoiceTest : ::testing::Test {
  cv::Mat photo = cv::Mat(600, 800, CV_8UC3, cv::Scalar(90, 60, 30));
  Corners before = Quad(100, 100, 700, 500);  // the page before its turn
  ScannedPage page;

  void SetUp() override {
    page.turn = 90;
    page.corners = TurnCorners(before, 90);  // as ScanPhoto keeps them
  }
};

TEST_F(ReviewChoiceTest, KeysBecomeChoices) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    ReviewChoice choice;
    int turn;  // for kRedo
  } cases[] = {
      {"enter keeps", {13}, ReviewChoice::kKeep, 0},
      {"turn makes again", {'r', 13}, ReviewChoice::kRedo, 180},
      {"a full turn keeps", {'r', 'r', 'r', 'r', 13}, ReviewChoice::kKeep, 0},
      {"backspace skips", {tuning::kKeyBackspace}, ReviewChoice::kSkip, 0},
      {"escape stops", {tuning::kKeyEscape}, ReviewChoice::kStop, 0},
  };
  for (const Case& c : cases) {
    ScriptedLayer layer;
    for (int k : c.keys) layer.Key(k);
    const ReviewResult got = ReviewScannedPage(layer, photo, page, true, "1/1 desk.jpg");
    EXPECT_EQ(got.choice, c.choice) << c.name;
    if (c.choice == ReviewChoice::kRedo) {
      EXPECT_EQ(got.turn, c.turn) << c.name;
      EXPECT_EQ(got.corners, before) << c.name;  // ScanWithCorners takes these
    }
  }
}

TEST_F(ReviewChoiceTest, TurnedPageShowsItsTopOnTheLeftSide) {
  ScriptedLayer layer;
  layer.Enter();
  ReviewScannedPage(layer, photo, page, true, "");
  const cv::Mat shown = layer.LastImage(tuning::kReviewWindow);
  ASSERT_FALSE(shown.empty());
  // The photo fills the picture's width (the legend is below it).
  const double s = static_cast<double>(shown.cols) / photo.cols;
  cv::Mat green;
  cv::inRange(shown, cv::Scalar(0, 150, 0), cv::Scalar(80, 255, 80), green);
  const int left_x = static_cast<int>(100 * s);
  const int top_y = static_cast<int>(100 * s);
  EXPECT_GT(cv::countNonZero(green(cv::Rect(left_x - 8, top_y + 50, 16, 300))), 500);
  EXPECT_EQ(cv::countNonZero(green(cv::Rect(left_x + 50, top_y - 8, 500, 16))), 0);
}

TEST_F(ReviewChoiceTest, NoPageFoundKeepsTheWholePhotoUnlessCornersMove) {
  page.turn = 0;
  page.corners = ImageCorners(photo.cols, photo.rows);
  ScriptedLayer keep;
  keep.Enter();
  EXPECT_EQ(ReviewScannedPage(keep, photo, page, false, "").choice, ReviewChoice::kKeep);

  ScriptedLayer moved;  // drag the top-left corner from the photo's corner inward
  moved.Poll({ScriptAction::Mouse(cv::EVENT_LBUTTONDOWN, 1, 1, 0, tuning::kReviewWindow)});
  moved.Poll({ScriptAction::Mouse(cv::EVENT_MOUSEMOVE, 100, 80, 0, tuning::kReviewWindow),
              ScriptAction::Mouse(cv::EVENT_LBUTTONUP, 100, 80, 0, tuning::kReviewWindow)});
  moved.Enter();
  const ReviewResult got = ReviewScannedPage(moved, photo, page, false, "");
  EXPECT_EQ(got.choice, ReviewChoice::kRedo);
  EXPECT_GT(got.corners[kTopLeft].x, 50);
  EXPECT_GT(got.corners[kTopLeft].y, 40);
  EXPECT_EQ(got.corners[kBottomRight], cv::Point2d(799, 599));
  EXPECT_EQ(got.turn, 0);
}

}  // namespace
}  // namespace rectilux::scan
