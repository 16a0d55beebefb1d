// Corner editing panel driven through the scripted window layer: grabbing,
// dragging with and without Ctrl, Alt presses, the right-button quadrants,
// marking keys and arrow steps, the legend and the redraws.
#include <gtest/gtest.h>

#include <string>

#include <opencv2/highgui.hpp>

#include "common/failure.h"
#include "support/scripted_session.h"
#include "tuning/overlay.h"
#include "tuning/panels.h"
#include "tuning/scripted_layer.h"

namespace rectilux::tuning {
namespace {

constexpr int kAlt = cv::EVENT_FLAG_ALTKEY;
constexpr int kCtrl = cv::EVENT_FLAG_CTRLKEY;
constexpr int kLeftDown = cv::EVENT_LBUTTONDOWN;
constexpr int kLeftUp = cv::EVENT_LBUTTONUP;
constexpr int kRightDown = cv::EVENT_RBUTTONDOWN;
constexpr int kRightUp = cv::EVENT_RBUTTONUP;
constexpr int kMove = cv::EVENT_MOUSEMOVE;

Corners Rect(double l, double t, double r, double b) {
  return {cv::Point2d(l, t), cv::Point2d(r, t), cv::Point2d(l, b), cv::Point2d(r, b)};
}

struct CornerPanelTest : ::testing::Test, ScriptedSession {
  cv::Mat working = cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(50));
  Corners start = Rect(100, 100, 300, 200);

  void SetUp() override {
    session.corner_thickness = 5;  // grab distance 25 + 5 = 30
  }

  Corners Run() { return CornerPanel(session, working, start); }
};

void ExpectCorners(const Corners& got, const Corners& want, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], want[i]) << what << ", corner " << i;
}

TEST_F(CornerPanelTest, GrabDistanceIsPickDistancePlusThickness) {
  struct Case {
    int thickness;  // 0 = automatic: 1 for a 400 pixel wide image
    int x, y;
    bool grabbed;
  } cases[] = {
      {5, 130, 100, true},  {5, 131, 100, false}, {5, 121, 121, true},  // 29.7 rounds to 30
      {5, 122, 122, false}, {5, 70, 100, true},   {0, 126, 100, true}, {0, 127, 100, false},
  };
  for (const Case& c : cases) {
    ScriptedLayer layer;
    session.windows = &layer;
    session.corner_thickness = c.thickness;
    layer.Mouse(kLeftDown, c.x, c.y).Mouse(kLeftUp, c.x, c.y).Enter();
    const Corners got = Run();
    Corners want = start;
    if (c.grabbed) want[kTopLeft] = cv::Point2d(c.x, c.y);
    ExpectCorners(got, want, std::to_string(c.x) + "," + std::to_string(c.y));
    if (c.thickness == 0) {
      EXPECT_EQ(session.corner_thickness, 1);
    }
  }
}

TEST_F(CornerPanelTest, EqualDistanceGrabsTheEarlierCorner) {
  start = {cv::Point2d(100, 100), cv::Point2d(140, 100), cv::Point2d(100, 200),
           cv::Point2d(140, 200)};
  win.Mouse(kLeftDown, 120, 100).Mouse(kMove, 120, 130).Mouse(kLeftUp, 120, 130).Enter();
  const Corners got = Run();
  EXPECT_EQ(got[kTopLeft], cv::Point2d(120, 130));
  EXPECT_EQ(got[kTopRight], cv::Point2d(140, 100));
  // Between the lower two corners the bottom-left one wins.
  ScriptedLayer layer;
  session.windows = &layer;
  layer.Mouse(kLeftDown, 120, 200).Mouse(kLeftUp, 125, 210).Enter();
  const Corners got2 = Run();
  EXPECT_EQ(got2[kBottomLeft], cv::Point2d(125, 210));
  EXPECT_EQ(got2[kBottomRight], cv::Point2d(140, 200));
}

TEST_F(CornerPanelTest, DragIsClampedToTheImageUnlessCtrlIsHeld) {
  struct Case {
    int x, y, flags;
    cv::Point2d want;
  } cases[] = {
      {-50, -20, 0, cv::Point2d(0, 0)},
      {500, 400, 0, cv::Point2d(399, 299)},
      {-50, -20, kCtrl, cv::Point2d(-50, -20)},
      {500, 400, kCtrl, cv::Point2d(500, 400)},
  };
  for (const Case& c : cases) {
    ScriptedLayer layer;
    session.windows = &layer;
    layer.Mouse(kLeftDown, 100, 100)
        .Mouse(kMove, c.x, c.y, c.flags)
        .Mouse(kLeftUp, c.x, c.y, c.flags)
        .Mouse(kMove, 10, 10)  // after the release nothing follows the pointer
        .Enter();
    const Corners got = Run();
    EXPECT_EQ(got[kTopLeft], c.want) << c.x << "," << c.y << " flags " << c.flags;
  }
}

TEST_F(CornerPanelTest, MarkingKeysAndArrowSteps) {
  // Arrows without a mark do nothing (and do not accept); X marks the
  // bottom-right corner, three Left steps move it three pixels, unclamped.
  win.Key(kKeyLeft).Key('X').Key(kKeyLeft).Key(kKeyLeft).Key(kKeyLeft).Enter();
  Corners want = start;
  want[kBottomRight] = cv::Point2d(297, 200);
  const Corners got = Run();
  ExpectCorners(got, want, "X then Left x3");
  EXPECT_EQ(cv::norm(win.LastImage(kParamWindow), CornerLegend(want, 4), cv::NORM_INF), 0);

  struct Case {
    std::vector<int> keys;
    int corner;
    cv::Point2d want;
    int marked;
  } cases[] = {
      {{'a', kKeyUp}, kTopLeft, cv::Point2d(100, 99), 1},
      {{'S', kKeyRight}, kTopRight, cv::Point2d(301, 100), 2},
      {{'z', kKeyDown, kKeyDown}, kBottomLeft, cv::Point2d(100, 202), 3},
      {{'x', 'c', kKeyLeft}, kBottomRight, cv::Point2d(300, 200), 0},
      {{'A', 'C', 'Z', kKeyUp}, kBottomLeft, cv::Point2d(100, 199), 3},
  };
  for (const Case& c : cases) {
    ScriptedLayer layer;
    session.windows = &layer;
    for (int k : c.keys) layer.Key(k);
    layer.Key(' ');
    const Corners got2 = Run();
    EXPECT_EQ(got2[c.corner], c.want) << c.keys.size();
    EXPECT_EQ(cv::norm(layer.LastImage(kParamWindow), CornerLegend(got2, c.marked), cv::NORM_INF),
              0);
  }
  // A corner can be stepped off the image.
  start[kTopLeft] = cv::Point2d(0, 0);
  ScriptedLayer layer;
  session.windows = &layer;
  layer.Key('a').Key(kKeyLeft).Key(kKeyUp).Enter();
  EXPECT_EQ(Run()[kTopLeft], cv::Point2d(-1, -1));
}

TEST_F(CornerPanelTest, AltRightPressDragsTheQuadrantCornerUntilRelease) {
  win.Mouse(kRightDown, 50, 250, kAlt)
      .Idle()
      .Mouse(kMove, 60, 260)
      .Mouse(kRightUp, 70, 270)
      .Mouse(kMove, 80, 280)
      .Enter();
  Corners want = start;
  want[kBottomLeft] = cv::Point2d(70, 270);
  const Corners got = Run();
  ExpectCorners(got, want, "Alt right drag");
  // Opening pass, then one redraw per poll while dragging, one at the release.
  EXPECT_EQ(win.Images(kImageWindow).size(), 5u);
  EXPECT_EQ(cv::norm(win.LastImage(kParamWindow), CornerLegend(want, 3), cv::NORM_INF), 0);
}

TEST_F(CornerPanelTest, AltLeftPressPutsTheMarkedCornerUnderThePointer) {
  win.Key('s')
      .Mouse(kLeftDown, 150, 250, kAlt)
      .Mouse(kMove, 160, 260)
      .Mouse(kLeftUp, 160, 260)
      .Enter();
  EXPECT_EQ(Run()[kTopRight], cv::Point2d(160, 260));
  // Without a mark Alt changes nothing: the press is too far from any corner.
  ScriptedLayer layer;
  session.windows = &layer;
  layer.Mouse(kLeftDown, 200, 150, kAlt).Mouse(kLeftUp, 200, 150).Enter();
  ExpectCorners(Run(), start, "Alt without a mark");
}

TEST_F(CornerPanelTest, RightPressQuadrantsSplitAtHalfTheLastPixel) {
  working = cv::Mat(101, 101, CV_8UC3, cv::Scalar::all(50));
  start = Rect(10, 10, 90, 90);
  struct Case {
    int x, y, flags;
    int corner;  // the corner a Left arrow then moves, -1 none
  } cases[] = {
      {50, 10, 0, kTopLeft},    {51, 10, 0, kTopRight},    {10, 50, 0, kTopLeft},
      {10, 51, 0, kBottomLeft}, {51, 51, 0, kBottomRight}, {50, 50, kCtrl, -1},
      {101, 10, 0, -1},  // outside the image: the mark stays (none)
  };
  for (const Case& c : cases) {
    ScriptedLayer layer;
    session.windows = &layer;
    layer.Mouse(kRightDown, c.x, c.y, c.flags).Mouse(kRightUp, c.x, c.y).Key(kKeyLeft).Enter();
    const Corners got = Run();
    Corners want = start;
    if (c.corner >= 0) want[c.corner].x -= 1;
    ExpectCorners(got, want, std::to_string(c.x) + "," + std::to_string(c.y));
  }
  // Outside the image the current mark is kept.
  ScriptedLayer layer;
  session.windows = &layer;
  layer.Key('s').Mouse(kRightDown, -3, 10).Key(kKeyLeft).Enter();
  EXPECT_EQ(Run()[kTopRight], cv::Point2d(89, 10));
}

TEST_F(CornerPanelTest, WindowsLegendAndHandlerLifecycle) {
  session.corner_thickness = 0;
  win.Idle().Enter();
  ExpectCorners(Run(), start, "idle");
  EXPECT_TRUE(win.sliders_made().empty());
  const cv::Mat legend = win.LastImage(kParamWindow);
  EXPECT_EQ(cv::norm(legend, CornerLegend(start, 0), cv::NORM_INF), 0);
  cv::Mat expected = working.clone();
  OutlineFigure(expected, start, 1, 500);  // T2 1 for 400 px, reach = diagonal 500
  EXPECT_EQ(cv::norm(win.LastImage(kImageWindow), expected, cv::NORM_INF), 0);
  EXPECT_FALSE(win.HasMouseHandler(kImageWindow));
  EXPECT_FALSE(win.Exists(kParamWindow));
  EXPECT_TRUE(win.Exists(kImageWindow));
  EXPECT_EQ(out.text(), "");  // the caller prints the Pos line

  ScriptedLayer layer;
  session.windows = &layer;
  layer.Mouse(kLeftDown, 100, 100).Escape();
  try {
    Run();
    ADD_FAILURE() << "Escape must abort";
  } catch (const Failure& f) {
    EXPECT_EQ(f.status(), 1);
    EXPECT_EQ(f.text(), "");
  }
  EXPECT_FALSE(layer.HasMouseHandler(kImageWindow));
}

// A closed parameter window comes back black while the panel waits for a
// key; the key brings the legend back, with the mark made before.
TEST_F(CornerPanelTest, RecreatedParameterWindowIsBlackUntilAKey) {
  win.Key('x').Close(kParamWindow).Idle().Key(' ').Key(kKeyLeft).Enter();
  const Corners got = Run();
  EXPECT_EQ(got[kBottomRight], cv::Point2d(299, 200));
  const std::vector<cv::Mat> params = win.Images(kParamWindow);
  // Legend, legend with the mark, black while waiting, legend again, legend
  // after the step.
  ASSERT_EQ(params.size(), 5u);
  EXPECT_EQ(params[2].size(), cv::Size(500, 500));
  EXPECT_EQ(cv::countNonZero(params[2]), 0);
  EXPECT_EQ(cv::norm(params[3], CornerLegend(start, 4), cv::NORM_INF), 0);
}

}  // namespace
}  // namespace rectilux::tuning
