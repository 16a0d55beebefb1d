// The review window of rectilux-scan driven through the scripted window
// layer: its size on the screen, the accept / turn / skip / stop keys, corner
// editing in photo coordinates on a scaled picture, and what it draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "tuning/highgui_layer.h"
#include "tuning/review_window.h"
#include "tuning/scripted_layer.h"

namespace rectilux::tuning {
namespace {

using Action = ReviewOutcome::Action;

constexpr int kLeftDown = cv::EVENT_LBUTTONDOWN;
constexpr int kLeftUp = cv::EVENT_LBUTTONUP;
constexpr int kMove = cv::EVENT_MOUSEMOVE;
constexpr int kLegendBand = 112;  // legend height below the picture

TEST(ReviewPictureSize, FitsNinetyPercentOfTheScreenButNeverBelow800) {
  struct Case {
    cv::Size photo, screen;
    bool at_minimum;  // the screen is too small: the long side is 800
  } cases[] = {
      {{4000, 3000}, {1280, 1024}, false},  // phone photo, shrunk
      {{400, 300}, {1280, 1024}, false},    // small photo, enlarged to fit
      {{3000, 4000}, {1920, 1080}, false},  // portrait: the height limits
      {{300, 1200}, {1280, 1024}, false},   // receipt
      {{300, 1200}, {800, 600}, true},     {{4000, 3000}, {640, 480}, true},
      {{6000, 1000}, {3840, 2160}, false},  // panorama: the width limits
  };
  for (const Case& c : cases) {
    const cv::Size got = ReviewPictureSize(c.photo, c.screen);
    const std::string what = std::to_string(c.photo.width) + "x" + std::to_string(c.photo.height) +
                             " on " + std::to_string(c.screen.width) + "x" +
                             std::to_string(c.screen.height);
    // Aspect kept: the short side follows from the long side to within a pixel.
    const int long_side = std::max(got.width, got.height);
    const double scale = static_cast<double>(long_side) / std::max(c.photo.width, c.photo.height);
    EXPECT_NEAR(std::min(got.width, got.height), scale * std::min(c.photo.width, c.photo.height),
                1.0)
        << what;
    const double room_w = 0.9 * c.screen.width;
    const double room_h = 0.9 * c.screen.height - kLegendBand;
    if (c.at_minimum) {
      EXPECT_EQ(long_side, 800) << what;
    } else {
      EXPECT_GE(long_side, 800) << what;
      EXPECT_LE(got.width, room_w + 0.5) << what;
      EXPECT_LE(got.height, room_h + 0.5) << what;
      // Fitted: one side reaches the room.
      EXPECT_TRUE(std::abs(got.width - room_w) <= 1 || std::abs(got.height - room_h) <= 1) << what;
    }
  }
}

TEST(ReviewKeys, BackspaceFromEitherWindowSystemCode) {
  // Qt delivers 8 (measured under Xvfb); toolkits that pass the X keysym
  // deliver 0xff08.
  EXPECT_EQ(HighguiLayer::MapKey(8), kKeyBackspace);
  EXPECT_EQ(HighguiLayer::MapKey(0xff08), kKeyBackspace);
}

TEST(ReviewTopSide, IsTheSideThatTurnsToTheTop) {
  // Clockwise: after a quarter turn the left side is on top, read from the
  // bottom-left corner up.
  EXPECT_EQ(TopSide(0), (std::array<int, 2>{kTopLeft, kTopRight}));
  EXPECT_EQ(TopSide(90), (std::array<int, 2>{kBottomLeft, kTopLeft}));
  EXPECT_EQ(TopSide(180), (std::array<int, 2>{kBottomRight, kBottomLeft}));
  EXPECT_EQ(TopSide(270), (std::array<int, 2>{kTopRight, kBottomRight}));
  EXPECT_EQ(TopSide(450), TopSide(90));
  EXPECT_EQ(TopSide(-90), TopSide(270));
}

Corners Quad(double l, double t, double r, double b) {
  return {cv::Point2d(l, t), cv::Point2d(r, t), cv::Point2d(l, b), cv::Point2d(r, b)};
}

ScriptAction Mouse(int event, int x, int y) {
  return ScriptAction::Mouse(event, x, y, 0, kReviewWindow);
}

struct ReviewTest : ::testing::Test {
  ScriptedLayer win;
  // An 800 x 600 photo on a small screen is shown at its own size (the
  // 800-pixel minimum), so picture and photo pixels coincide.
  cv::Mat photo = cv::Mat(600, 800, CV_8UC3, cv::Scalar(90, 60, 30));
  Corners start = Quad(100.25, 100.75, 700, 500);
  ReviewOptions options;

  void SetUp() override { options.screen = cv::Size(320, 240); }

  ReviewOutcome Run(int turn = 0) { return ReviewPage(win, photo, start, turn, options); }
};

// Drags from `from` to `to` over three polls (press; move; move and release).
void Drag(ScriptedLayer& layer, cv::Point from, cv::Point to) {
  layer.Poll({Mouse(kLeftDown, from.x, from.y)});
  layer.Poll({Mouse(kMove, (from.x + to.x) / 2, (from.y + to.y) / 2)});
  layer.Poll({Mouse(kMove, to.x, to.y), Mouse(kLeftUp, to.x, to.y)});
}

TEST_F(ReviewTest, KeysDecideThePage) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int turn;  // given
    Action action;
    int want_turn;
  } cases[] = {
      {"enter", {13}, 0, Action::kAccept, 0},
      {"turn", {'r', 13}, 0, Action::kAccept, 90},
      {"upper-case R", {'R', 'R', 13}, 90, Action::kAccept, 270},
      {"five turns", {'r', 'r', 'r', 'r', 'r', 13}, 0, Action::kAccept, 90},
      {"turn wraps", {'r', 13}, 270, Action::kAccept, 0},
      {"given turn normalised", {13}, -90, Action::kAccept, 270},
      {"backspace skips", {'r', kKeyBackspace}, 0, Action::kSkip, 90},
      {"escape stops", {'r', kKeyEscape}, 0, Action::kStop, 90},
      // Keys without a meaning here neither accept nor move a corner: an
      // arrow with no corner marked, a modifier alone, other letters, space.
      {"others ignored", {kKeyUp, 0xffe1, 'q', 'y', ' ', '1', kKeyNone, 13}, 0, Action::kAccept, 0},
  };
  for (const Case& c : cases) {
    ScriptedLayer layer;
    for (int k : c.keys) layer.Key(k);
    const ReviewOutcome got = ReviewPage(layer, photo, start, c.turn, options);
    EXPECT_EQ(got.action, c.action) << c.name;
    EXPECT_EQ(got.turn, c.want_turn) << c.name;
    EXPECT_EQ(layer.pending(), 0u) << c.name;
    // Unedited corners come back exactly, fractions and all.
    EXPECT_EQ(got.corners, start) << c.name;
    // The window stays for the next page unless the run stops.
    EXPECT_EQ(layer.Exists(kReviewWindow), c.action != Action::kStop) << c.name;
    EXPECT_FALSE(layer.HasMouseHandler(kReviewWindow)) << c.name;
  }
}

TEST_F(ReviewTest, ClosedWindowStops) {
  win.Key('r').Close(kReviewWindow);
  EXPECT_EQ(Run().action, Action::kStop);
  EXPECT_FALSE(win.Exists(kReviewWindow));
}

TEST_F(ReviewTest, WindowIsThePictureWithTheLegendBelow) {
  win.Enter();
  Run();
  ASSERT_FALSE(win.log().empty());
  EXPECT_NE(std::find(win.log().begin(), win.log().end(),
                      "resize " + std::string(kReviewWindow) + " 800 " +
                          std::to_string(600 + kLegendBand)),
            win.log().end());
  const cv::Mat shown = win.LastImage(kReviewWindow);
  ASSERT_EQ(shown.size(), cv::Size(800, 600 + kLegendBand));
  // The legend's text is drawn in white on the band.
  cv::Mat white;
  cv::inRange(shown(cv::Rect(0, 600, 800, kLegendBand)), cv::Scalar::all(200), cv::Scalar::all(255),
              white);
  EXPECT_GT(cv::countNonZero(white), 500);
  // The picture is the photo where no outline is drawn.
  EXPECT_EQ(shown.at<cv::Vec3b>(300, 400), cv::Vec3b(90, 60, 30));
}

// Green pixels (the side that becomes the top) in a thin box around a line.
int GreenNear(const cv::Mat& shown, cv::Rect box) {
  cv::Mat green;
  cv::inRange(shown(box), cv::Scalar(0, 150, 0), cv::Scalar(80, 255, 80), green);
  return cv::countNonZero(green);
}

TEST_F(ReviewTest, GreenSideFollowsTheTurn) {
  start = Quad(100, 100, 700, 500);
  win.Key('r').Enter();
  Run();
  const std::vector<cv::Mat> shown = win.Images(kReviewWindow);
  ASSERT_EQ(shown.size(), 2u);
  const cv::Rect top(200, 95, 400, 11), left(95, 200, 11, 200);
  EXPECT_GT(GreenNear(shown[0], top), 1000);
  EXPECT_EQ(GreenNear(shown[0], left), 0);
  EXPECT_EQ(GreenNear(shown[1], top), 0);
  EXPECT_GT(GreenNear(shown[1], left), 500);
}

TEST_F(ReviewTest, DraggedAndNudgedCorners) {
  struct Case {
    const char* name;
    cv::Point from, to;     // the drag, picture pixels
    std::vector<int> keys;  // then these keys, then Enter
    int corner;             // the corner expected to move
    cv::Point2d want;       // its new place
  } cases[] = {
      {"drag top-left", {110, 95}, {150, 120}, {}, kTopLeft, {150, 120}},
      {"drag held inside", {690, 510}, {900, 700}, {}, kBottomRight, {799, 599}},
      {"drag then nudge",
       {705, 98},
       {650, 80},
       {kKeyRight, kKeyRight, kKeyDown},
       kTopRight,
       {652, 81}},
      {"press too far grabs nothing", {140, 140}, {300, 300}, {}, -1, {}},
      {"mark and nudge",
       {0, 0},
       {0, 0},
       {'z', kKeyLeft, kKeyUp, kKeyUp},
       kBottomLeft,
       {99.25, 498}},
  };
  for (const Case& c : cases) {
    ScriptedLayer layer;
    if (c.from != c.to) Drag(layer, c.from, c.to);
    for (int k : c.keys) layer.Key(k);
    layer.Enter();
    const ReviewOutcome got = ReviewPage(layer, photo, start, 0, options);
    ASSERT_EQ(got.action, Action::kAccept) << c.name;
    for (int i = 0; i < 4; ++i) {
      if (i == c.corner) {
        EXPECT_NEAR(got.corners[i].x, c.want.x, 1e-9) << c.name;
        EXPECT_NEAR(got.corners[i].y, c.want.y, 1e-9) << c.name;
      } else {
        EXPECT_EQ(got.corners[i], start[i]) << c.name << ", corner " << i;
      }
    }
  }
}

TEST_F(ReviewTest, ScaledPictureMapsBackToPhotoPixels) {
  // 1600 x 1200 on a small screen: an 800 x 600 picture, half scale.
  photo = cv::Mat(1200, 1600, CV_8UC3, cv::Scalar(90, 60, 30));
  start = Quad(199.5, 199.5, 1399.5, 999.5);  // picture (99.5, 99.5) .. (699.5, 499.5)
  Drag(win, {102, 98}, {150, 120});
  win.Key('s').Key(kKeyLeft).Enter();  // top-right: one picture pixel left
  const ReviewOutcome got = Run();
  EXPECT_EQ(win.LastImage(kReviewWindow).cols, 800);
  EXPECT_EQ(got.corners[kTopLeft], cv::Point2d(300.5, 240.5));
  EXPECT_EQ(got.corners[kTopRight], cv::Point2d(1397.5, 199.5));
  EXPECT_EQ(got.corners[kBottomLeft], start[kBottomLeft]);
  EXPECT_EQ(got.corners[kBottomRight], start[kBottomRight]);
}

// A page cut by the frame: its outline runs beyond the photo's left edge.
// The picture then holds the photo inside a grey room (wide enough for the
// corners beyond the edge, and some more on every side), so that those
// corners are seen and can be moved, also further out; a corner put down
// on the photo is held inside it as before.
TEST_F(ReviewTest, CornersBeyondThePhotoAreShownAndMovedInARoomRoundIt) {
  start = {cv::Point2d(-60, 100), cv::Point2d(700, 100), cv::Point2d(-40, 500),
           cv::Point2d(700, 500)};
  // The room: 60 + 48 photo pixels on the left, 48 on the other sides
  // (6 % of the long side), so 956 x 696 photo pixels, shown at the
  // 800-pixel minimum: 0.837 picture pixels per photo pixel.
  const double s = 800.0 / 956;
  auto picture = [&](cv::Point2d p) {
    return cv::Point(cvRound((p.x + 108.5) * s - 0.5), cvRound((p.y + 48.5) * s - 0.5));
  };
  {
    win.Enter();
    const ReviewOutcome got = Run();
    EXPECT_EQ(got.corners, start);
    const cv::Mat shown = win.LastImage(kReviewWindow);
    ASSERT_EQ(shown.size(), cv::Size(800, cvRound(696 * s) + kLegendBand));
    EXPECT_EQ(shown.at<cv::Vec3b>(300, 20), cv::Vec3b(80, 80, 80));   // the room, left
    EXPECT_EQ(shown.at<cv::Vec3b>(10, 400), cv::Vec3b(80, 80, 80));   // the room, top
    EXPECT_EQ(shown.at<cv::Vec3b>(300, 400), cv::Vec3b(90, 60, 30));  // the photo
  }
  struct Case {
    const char* name;
    int corner;
    cv::Point to;      // picture pixels
    cv::Point2d want;  // photo pixels, to within a picture pixel
  } cases[] = {
      {"further out on the left", kTopLeft, {10, 100}, {10 / s - 108, 100 / s - 48}},
      {"out beyond the right edge", kTopRight, {790, 100}, {790 / s - 108, 100 / s - 48}},
      {"back onto the photo", kBottomLeft, {200, 420}, {200 / s - 108, 420 / s - 48}},
      {"onto the photo's very edge", kBottomRight, picture({799.4, 500}), {799, 500}},
  };
  for (const Case& c : cases) {
    ScriptedLayer layer;
    Drag(layer, picture(start[c.corner]), c.to);
    layer.Enter();
    const ReviewOutcome got = ReviewPage(layer, photo, start, 0, options);
    for (int i = 0; i < 4; ++i) {
      if (i != c.corner) {
        EXPECT_EQ(got.corners[i], start[i]) << c.name << ", corner " << i;
        continue;
      }
      EXPECT_NEAR(got.corners[i].x, c.want.x, 1.5) << c.name;
      EXPECT_NEAR(got.corners[i].y, c.want.y, 1.5) << c.name;
    }
  }
}

TEST_F(ReviewTest, NoPageFoundStartsFromThePhotoCorners) {
  cv::Mat grey(300, 400, CV_8UC1, cv::Scalar(128));  // also: a one-channel photo
  win.Enter();
  ReviewOutcome got = ReviewPage(win, grey, std::nullopt, 0, options);
  EXPECT_EQ(got.action, Action::kAccept);
  EXPECT_EQ(got.corners, ImageCorners(400, 300));
  // Placing the top-left corner: the picture is 800 x 600 (doubled).
  ScriptedLayer layer;
  Drag(layer, {3, 3}, {81, 41});
  layer.Enter();
  got = ReviewPage(layer, grey, std::nullopt, 0, options);
  EXPECT_EQ(got.corners[kTopLeft], cv::Point2d(40.25, 20.25));
  EXPECT_EQ(got.corners[kBottomRight], cv::Point2d(399, 299));
}

TEST_F(ReviewTest, EmptyPhotoIsRefused) {
  EXPECT_THROW(ReviewPage(win, cv::Mat(), start, 0, options), std::invalid_argument);
  EXPECT_EQ(win.polls(), 0);
}

}  // namespace
}  // namespace rectilux::tuning
