// Window placement without -show_win: the size rule for the image window,
// the side rule for the parameter window, and when the panels and viewers
// ask for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "cli/settings.h"
#include "tuning/arrange.h"
#include "tuning/panel_loop.h"
#include "tuning/panels.h"
#include "tuning/scripted_layer.h"

namespace rectilux::tuning {
namespace {

TEST(FitImageArea, OwnSizeScaledDownToTheScreen) {
  const cv::Rect screen(0, 0, 1280, 1024);
  struct Case {
    cv::Size image, extra;
    int room;
    cv::Size want;
  } cases[] = {
      {{400, 300}, {}, 0, {400, 300}},  // small: its own size, never scaled up
      {{400, 300}, {}, 408, {400, 300}},         {{40, 30}, {10, 40}, 0, {40, 30}},
      {{4000, 3000}, {}, 0, {1152, 864}},         // 90 % of the width binds
      {{3000, 4000}, {}, 0, {691, 921}},          // 90 % of the height binds
      {{4000, 3000}, {}, 408, {872, 654}},        // room for a 400 px window beside it
      {{4000, 3000}, {10, 30}, 408, {862, 646}},  // decorations count as window
      {{100000, 10}, {}, 0, {1152, 1}},           // never below one pixel
  };
  for (const Case& c : cases) {
    const cv::Size got = FitImageArea(c.image, screen, c.extra, c.room);
    EXPECT_EQ(got, c.want) << c.image << " room " << c.room;
    // The frame fits 90 % of the screen and leaves the room beside it.
    EXPECT_LE(got.width + c.extra.width, 1152);
    EXPECT_LE(got.height + c.extra.height, 921);
    EXPECT_LE(got.width + c.extra.width + c.room, 1280);
  }
  // The work area, not the whole screen, is what counts.
  EXPECT_EQ(FitImageArea({4000, 3000}, cv::Rect(100, 40, 1000, 500), {}, 0), cv::Size(600, 450));
}

TEST(BesidePosition, RightElseLeftNeverOnTop) {
  const cv::Rect screen(0, 0, 1280, 1024);
  const cv::Size param(400, 300);
  struct Case {
    cv::Rect anchor;
    cv::Point want;
  } cases[] = {
      {{0, 0, 400, 300}, {408, 0}},      // room on the right
      {{800, 50, 400, 300}, {392, 50}},  // none on the right: left
      {{100, 0, 1100, 900}, {1208, 0}},  // none on either side: right, off the screen
      {{0, 900, 400, 100}, {408, 724}},  // raised to stay on the screen
  };
  for (const Case& c : cases) {
    const cv::Point at = BesidePosition(c.anchor, param, screen);
    EXPECT_EQ(at, c.want) << c.anchor;
    EXPECT_EQ((c.anchor & cv::Rect(at, param)).area(), 0) << c.anchor;
  }
}

TEST(WindowArrangement, OnlyWithoutShowWin) {
  Settings settings;
  settings.show.on = true;
  EXPECT_TRUE(MakeSession(settings, nullptr, nullptr).arrange);
  for (Placement g : {Placement::Move, Placement::Resize, Placement::MoveAndResize}) {
    settings.show_win.geometry = g;
    EXPECT_FALSE(MakeSession(settings, nullptr, nullptr).arrange);
  }
}

std::vector<std::string> Placements(const ScriptedLayer& win) {
  std::vector<std::string> out;
  for (const std::string& line : win.log())
    if (line.rfind("fit ", 0) == 0 || line.rfind("place ", 0) == 0) out.push_back(line);
  return out;
}

PanelSetup OneSlider() {
  PanelSetup setup;
  setup.sliders = {{"S", 1, 5}};
  setup.recompute = [](PanelPass&) { return cv::Mat(30, 40, CV_8UC3, cv::Scalar::all(9)); };
  return setup;
}

// A new image window is fitted once, to the first image it shows, with the
// parameter window placed beside it; a window kept from the panel before is
// left as the user left it; a reopened parameter window goes beside again.
// With -show_win nothing is placed.
TEST(WindowArrangement, PanelsAndViewersFitNewWindowsOnly) {
  const std::string image = kImageWindow, param = kParamWindow;
  ScriptedLayer win;
  TuningSession session;
  session.windows = &win;
  session.show = true;
  session.arrange = true;
  win.Drag("S", 3).Enter();
  RunPanel(session, OneSlider());
  EXPECT_EQ(Placements(win), (std::vector<std::string>{"fit " + image + " 40x30 beside " + param,
                                                       "place " + param + " beside " + image}));

  ScriptedLayer next;
  session.windows = &next;
  next.CreateWindow(kImageWindow);  // kept open from the panel before
  next.Close(kParamWindow).Key(' ').Enter();
  RunPanel(session, OneSlider());
  EXPECT_EQ(Placements(next), (std::vector<std::string>{"place " + param + " beside " + image,
                                                        "place " + param + " beside " + image}));

  ScriptedLayer viewer;
  session.windows = &viewer;
  viewer.Enter();
  ResultViewer(session, cv::Mat(20, 10, CV_8UC1, cv::Scalar(0)));
  EXPECT_EQ(Placements(viewer), (std::vector<std::string>{"fit " + image + " 10x20 beside "}));

  ScriptedLayer ruled;
  session.windows = &ruled;
  session.arrange = false;  // -show_win given
  ruled.Enter().Enter();
  RunPanel(session, OneSlider());
  ResultViewer(session, cv::Mat(20, 10, CV_8UC1, cv::Scalar(0)));
  EXPECT_TRUE(Placements(ruled).empty());
}

}  // namespace
}  // namespace rectilux::tuning
