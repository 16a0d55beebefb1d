// The generic panel loop and the result viewer, driven by the scripted
// window layer.
#include <gtest/gtest.h>

#include <opencv2/highgui.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "common/failure.h"
#include "support/scripted_session.h"
#include "tuning/highgui_layer.h"
#include "tuning/panel_loop.h"
#include "tuning/panels.h"
#include "tuning/scripted_layer.h"

namespace rectilux::tuning {
namespace {

// Drives RunPanel and ResultViewer from a script of queued polls, with no real window or user. A
// test queues drags, keys, mouse events and window closings, makes the call, and afterwards checks
// the layer's log, the images shown, the slider values in passes and the text in out. Slider
// panels come from Setup, and some tests replace its recompute, in which case passes holds just
// what the replacement puts there. Tests that loop over cases point session.windows at a fresh
// ScriptedLayer before a run, so polls and logs start anew. An accept shows up as the echo line in
// out, an abort as a Failure with out left empty.
struct PanelFixture : ::testing::Test, ScriptedSession {
  std::vector<std::vector<int>> passes;  // slider values seen by each pass
  std::vector<bool> first_flags;

  // Three sliders; each pass records what it saw and shows a 2 x 1 image
  // whose first pixel is the pass number.
  PanelSetup Setup(std::vector<SliderSpec> sliders = {{"A1", 5, 10}, {"B1", 0, 20}, {"C1", 7, 7}}) {
    PanelSetup setup;
    setup.sliders = std::move(sliders);
    // The callback captures the fixture itself, so a setup must not be run after its fixture is
    // gone.
    setup.recompute = [this](PanelPass& pass) {
      std::vector<int> v;
      for (int i = 0; i < pass.count(); ++i) v.push_back(pass.Get(i));
      passes.push_back(v);
      first_flags.push_back(pass.first());
      // The size is read after push_back, so the first pass paints 1, not 0.
      return cv::Mat(1, 2, CV_8UC1, cv::Scalar(static_cast<int>(passes.size())));
    };
    // A fixed line, independent of the sliders, so tests can compare out with one constant to tell
    // an accept from an abort.
    setup.echo = [](TextSink& o) { o.Line(EchoLine().Add("Key", 1).Add("Other", 2.5).str()); };
    return setup;
  }

  // Counts whole log lines that match exactly; a partial text such as "create" without the window
  // name gives 0.
  int Count(const std::string& line) const {
    return static_cast<int>(std::count(win.log().begin(), win.log().end(), line));
  }
};

TEST_F(PanelFixture, FirstPassSlidersImagesAndAccept) {
  win.Idle(3).Enter();
  const std::vector<int> result =
      RunPanel(session, Setup({{"A1", 5, 10}, {"B1", 30, 20}, {"C1", -2, 7}}));

  // Sliders in creation order, start values clamped to their range.
  ASSERT_EQ(win.sliders_made().size(), 3u);
  EXPECT_EQ(win.sliders_made()[0].slider, "A1");
  EXPECT_EQ(win.sliders_made()[0].window, kParamWindow);
  // A start value above the range is pulled down to the maximum (30 becomes 20), and one below it
  // is raised to 0 (-2 becomes 0).
  EXPECT_EQ(win.sliders_made()[1].value, 20);
  EXPECT_EQ(win.sliders_made()[1].max, 20);
  EXPECT_EQ(win.sliders_made()[2].value, 0);
  EXPECT_EQ(result, (std::vector<int>{5, 20, 0}));

  // One pass only: idle polls do not recompute or redraw.
  EXPECT_EQ(passes.size(), 1u);
  EXPECT_TRUE(first_flags[0]);
  ASSERT_EQ(win.Images(kImageWindow).size(), 1u);
  const std::vector<cv::Mat> params = win.Images(kParamWindow);
  ASSERT_EQ(params.size(), 1u);
  // With no param_image in the setup, the parameter window gets a single black pixel.
  EXPECT_EQ(params[0].size(), cv::Size(1, 1));
  EXPECT_EQ(params[0].type(), CV_8UC1);
  EXPECT_EQ(params[0].at<uchar>(0, 0), 0);

  // Accept: parameter window gone, image window kept, echo printed.
  EXPECT_FALSE(win.Exists(kParamWindow));
  EXPECT_TRUE(win.Exists(kImageWindow));
  EXPECT_EQ(out.text(), "Key,1,Other,2.5\n");
  // Three idle polls plus the one that delivers Enter.
  EXPECT_EQ(win.polls(), 4);
  // The image window must be the first thing created, ahead of the parameter window and its
  // sliders.
  EXPECT_EQ(win.log().front(), "create " + std::string(kImageWindow));
}

TEST_F(PanelFixture, IgnoredKeysDoNotAcceptOtherKeysDo) {
  for (int key : std::initializer_list<int>{'a', 'A', 'c', 'C', 's', 'S', 'x', 'X', 'z', 'Z',
                                            kKeyLeft, kKeyUp, kKeyRight, kKeyDown, kKeyNone})
    win.Key(key);
  win.Key('7');
  RunPanel(session, Setup());
  // An empty queue proves that '7' did the accepting: had an earlier key accepted, the rest of the
  // script would still be pending.
  EXPECT_EQ(win.pending(), 0u);
  EXPECT_EQ(out.text(), "Key,1,Other,2.5\n");

  // 0x10000 has its low 16 bits clear, so this case would fail if key codes were cut to 16 bits
  // and taken for 0.
  for (int key : std::initializer_list<int>{13, 32, '0', 'q', 'B', 'y', 0x10000}) {
    ScriptedLayer w2;
    w2.Key(key);
    session.windows = &w2;
    // The previous run left its echo in out, which would otherwise be added to this one.
    out.clear();
    RunPanel(session, Setup());
    EXPECT_EQ(out.text(), "Key,1,Other,2.5\n") << "key " << key;
    EXPECT_EQ(w2.polls(), 1) << "key " << key;
  }
}

TEST_F(PanelFixture, EscapeOrClosedImageWindowAborts) {
  struct Case {
    const char* what;
    std::function<void(ScriptedLayer&)> script;
  };
  const Case cases[] = {
      {"escape", [](ScriptedLayer& w) { w.Idle(2).Escape(); }},
      {"escape after a drag", [](ScriptedLayer& w) { w.Drag("B1", 3).Escape(); }},
      {"image window closed", [](ScriptedLayer& w) { w.Idle().Close(kImageWindow); }},
  };
  for (const Case& c : cases) {
    ScriptedLayer w;
    c.script(w);
    session.windows = &w;
    out.clear();
    try {
      RunPanel(session, Setup());
      // ADD_FAILURE records the failure without leaving the loop, so the remaining cases still
      // run.
      ADD_FAILURE() << c.what << ": no abort";
    } catch (const Failure& f) {
      // Status 1 with an empty text is the form of an abort by the user: there is an exit code but
      // no message to print.
      EXPECT_EQ(f.status(), 1) << c.what;
      EXPECT_EQ(f.text(), "") << c.what;
    }
    EXPECT_EQ(out.text(), "") << c.what;
    EXPECT_FALSE(w.Exists(kParamWindow)) << c.what;
    // Nothing left over means the abort came from the last scripted action and not from an earlier
    // one.
    EXPECT_EQ(w.pending(), 0u) << c.what;
  }
}

TEST_F(PanelFixture, DragRecomputesOnceAndTracksAppliedValues) {
  std::vector<std::string> seen;
  PanelSetup setup = Setup();
  setup.recompute = [&](PanelPass& pass) {
    // Format is first:A1 changed, B1 changed, only B1 changed:applied->current. In "0:110:4->6"
    // both sliders moved, so OnlyChanged("B1") is 0, and Applied still gives the 4 of the previous
    // pass while Get gives the new 6.
    seen.push_back(std::to_string(pass.first()) + ":" + std::to_string(pass.Changed("A1")) +
                   std::to_string(pass.Changed("B1")) + std::to_string(pass.OnlyChanged("B1")) +
                   ":" + std::to_string(pass.Applied("B1")) + "->" +
                   std::to_string(pass.Get("B1")));
    return cv::Mat(1, 1, CV_8UC1, cv::Scalar(0));
  };
  // The two drags inside Poll arrive in the same poll and must lead to one pass, not two; the idle
  // polls before them lead to none.
  win.Drag("B1", 4)
      .Idle(2)
      .Poll({ScriptAction::Drag("A1", 9), ScriptAction::Drag("B1", 6)})
      .Enter();
  RunPanel(session, setup);
  EXPECT_EQ(seen, (std::vector<std::string>{"1:000:0->0", "0:011:0->4", "0:110:4->6"}));
  EXPECT_EQ(win.Images(kImageWindow).size(), 3u);
  EXPECT_EQ(win.Images(kParamWindow).size(), 1u);  // only on the first pass
}

TEST_F(PanelFixture, ArrowsNeedAFocusThenStepTheLastChangedSlider) {
  // Arrows before any drag do nothing.
  win.Key(kKeyUp).Key(kKeyLeft);
  // Drag B1: focus B1; Up raises it by one.
  win.Drag("B1", 10).Key(kKeyUp);
  // A1 and C1 change together: with focus order C1, B1, A1 the last in that
  // order (A1) wins; Down lowers A1.
  win.Poll({ScriptAction::Drag("A1", 2), ScriptAction::Drag("C1", 3)}).Key(kKeyDown);
  // Focus is kept across passes; Left lowers A1 again, down to 0 and no further.
  win.Key(kKeyLeft).Key(kKeyLeft).Key(kKeyLeft).Enter();
  PanelSetup setup = Setup();
  // Entries are slider indices: 2 is C1, 1 is B1 and 0 is A1. When several sliders change in one
  // poll, the one latest in this list takes the focus.
  setup.focus_order = {2, 1, 0};
  const std::vector<int> result = RunPanel(session, setup);
  EXPECT_EQ(result, (std::vector<int>{0, 11, 3}));
  EXPECT_EQ(passes.front(), (std::vector<int>{5, 0, 7}));
  ASSERT_GE(passes.size(), 4u);
  EXPECT_EQ(passes[1], (std::vector<int>{5, 10, 7}));
  EXPECT_EQ(passes[2], (std::vector<int>{5, 11, 7}));
  EXPECT_EQ(passes[3], (std::vector<int>{2, 11, 3}));
  EXPECT_EQ(passes[4], (std::vector<int>{1, 11, 3}));
  // Clamped at 0: the last Left changes nothing and recomputes nothing.
  EXPECT_EQ(passes.size(), 6u);
  // A1 goes from 2 to 1 with Down and to 0 with the first Left. The other two Lefts set 0 again,
  // which gives three log lines but just one pass, so the passes total six.
  EXPECT_EQ(Count("set A1 0"), 3);
}

TEST_F(PanelFixture, OneSliderIsAlwaysFocusedAndClampsAtItsMaximum) {
  // No drag comes first, so the arrows work here because a lone slider has the focus from the
  // start. Right and Up both raise it, Down lowers it.
  win.Key(kKeyRight).Key(kKeyRight).Key(kKeyUp).Key(kKeyDown).Enter();
  const std::vector<int> result = RunPanel(session, Setup({{"Only", 8, 10}}));
  EXPECT_EQ(result, (std::vector<int>{9}));
  ASSERT_EQ(passes.size(), 4u);  // 8 -> 9 -> 10 -> (10 stays) -> 9
  EXPECT_EQ(passes[1][0], 9);
  EXPECT_EQ(passes[2][0], 10);
  EXPECT_EQ(passes[3][0], 9);
}

TEST_F(PanelFixture, StageLimitsGoThroughTheSlider) {
  PanelSetup setup = Setup({{"Odd", 3, 25}});
  setup.recompute = [&](PanelPass& pass) {
    int v = pass.Get(0);
    // Even values are snapped in the direction of travel, found by comparing with the last applied
    // value. Without that, Down from 5 would give 4 and be pushed back up to 5, and the slider
    // could never go down by arrow. Zero is let through. Set returns the value the slider then
    // holds, which is what gets recorded.
    if (v % 2 == 0 && v != 0) v = pass.Set(0, v > pass.Applied(0) ? v + 1 : v - 1);
    passes.push_back({v});
    return cv::Mat(1, 1, CV_8UC1, cv::Scalar(0));
  };
  // Up from 3 gives 4, snapped to 5; Down from 5 gives 4, snapped to 3;
  // a drag to 25 stays, a set above the maximum clamps.
  win.Key(kKeyUp).Key(kKeyDown).Drag("Odd", 24).Enter();
  const std::vector<int> result = RunPanel(session, setup);
  // Four passes for the start and three inputs: the slider change made by Set inside a pass does
  // not start another pass. The drag to 24 lies above the applied 3, so it ends at 25, the
  // maximum.
  EXPECT_EQ(passes, (std::vector<std::vector<int>>{{3}, {5}, {3}, {25}}));
  EXPECT_EQ(result, (std::vector<int>{25}));
  EXPECT_EQ(win.SliderValue("Odd"), 25);
}

TEST_F(PanelFixture, ClosedParameterWindowComesBackBlackAndRestoresSliders) {
  win.Drag("B1", 12).Close(kParamWindow);
  // Waiting: none, letters and arrows keep waiting; Space ends the wait but
  // is not used as an accept.
  win.Idle().Key('z').Key(kKeyUp).Key(' ');
  // Back in the loop: a further drag recomputes, Enter accepts.
  win.Drag("A1", 1).Enter();
  const std::vector<int> result = RunPanel(session, Setup());
  // A1 at 1 shows that Space did not accept, since the drag after it was still taken. B1 keeps its
  // 12 across the lost window.
  EXPECT_EQ(result, (std::vector<int>{1, 12, 7}));

  // The sliders were created twice, the second time with their current values.
  ASSERT_EQ(win.sliders_made().size(), 6u);
  EXPECT_EQ(win.sliders_made()[4].slider, "B1");
  EXPECT_EQ(win.sliders_made()[4].value, 12);
  EXPECT_EQ(win.sliders_made()[5].value, 7);
  // The restore recomputes nothing: passes are the first, the B1 drag and
  // the A1 drag.
  EXPECT_EQ(passes.size(), 3u);
  // Parameter image: first pass, on re-creation (black, before the sliders),
  // after the restore.
  EXPECT_EQ(win.Images(kParamWindow).size(), 3u);
  // The image window shows: first, B1 pass, restore, A1 pass.
  EXPECT_EQ(win.Images(kImageWindow).size(), 4u);
  EXPECT_EQ(out.text(), "Key,1,Other,2.5\n");
}

TEST_F(PanelFixture, WaitForRestoredWindowEndsWhenItIsClosedAgainOrAborts) {
  {
    // The second Close arrives while the loop is waiting for a key and ends the wait, so the Enter
    // after it is read by the normal loop and accepts.
    win.Close(kParamWindow).Idle().Close(kParamWindow).Enter();
    RunPanel(session, Setup());
    // Sliders are put back after the wait, not at each re-creation of the window, so two closings
    // still give 3 + 3 = 6.
    EXPECT_EQ(win.sliders_made().size(), 6u);
    EXPECT_EQ(out.text(), "Key,1,Other,2.5\n");
  }
  for (bool escape : {true, false}) {
    ScriptedLayer w;
    w.Close(kParamWindow).Idle();
    if (escape)
      w.Escape();
    else
      w.Close(kImageWindow);
    session.windows = &w;
    out.clear();
    EXPECT_THROW(RunPanel(session, Setup()), Failure);
    EXPECT_EQ(out.text(), "");
    // The abort happens during the wait, before the sliders are made again, so just the first
    // three exist.
    EXPECT_EQ(w.sliders_made().size(), 3u);
  }
}

TEST_F(PanelFixture, CornerStyleVariant) {
  // No sliders; keys and the mouse drive the passes; the legend image is set
  // by every pass.
  int mouse_events = 0;
  bool dragging = false;
  int pass_count = 0;
  std::vector<int> keys_seen;
  PanelSetup setup;
  setup.param_image = cv::Mat(500, 500, CV_8UC3, cv::Scalar(0, 0, 0));
  // The handler does no drawing; it sets a flag that after_poll turns into passes.
  setup.mouse = [&](int event, int, int, int) {
    ++mouse_events;
    if (event == cv::EVENT_LBUTTONDOWN) dragging = true;
    if (event == cv::EVENT_LBUTTONUP) dragging = false;
  };
  // Returning true asks for a pass after that poll even when no slider or key changed. The event
  // of a poll is handled before this is asked, so the press already counts and the release no
  // longer does.
  setup.after_poll = [&] { return dragging; };
  // Sees a key before the panel's own key table. Recompute forces a pass, Ignore drops the key,
  // and Default hands it on, where 'c' is ignored and 13 accepts.
  setup.on_key = [&](int key) {
    keys_seen.push_back(key);
    if (key == 'a') return KeyAction::Recompute;
    if (key == kKeyLeft) return KeyAction::Ignore;
    return KeyAction::Default;
  };
  setup.recompute = [&](PanelPass& pass) {
    ++pass_count;
    // The pass number goes into the first channel, so the last image shown can be traced to its
    // pass.
    pass.SetParamImage(cv::Mat(500, 500, CV_8UC3, cv::Scalar(pass_count, 0, 0)));
    return cv::Mat(4, 4, CV_8UC3, cv::Scalar(0, 0, 0));
  };
  win.Key('a')
      .Key(kKeyLeft)
      .Mouse(cv::EVENT_LBUTTONDOWN, 1, 1)
      .Idle(2)
      .Mouse(cv::EVENT_LBUTTONUP, 2, 2)
      .Key('c')
      .Enter();
  EXPECT_TRUE(RunPanel(session, setup).empty());
  // Passes: first, 'a', three polls while dragging (down, idle, idle).
  EXPECT_EQ(pass_count, 5);
  EXPECT_EQ(mouse_events, 2);
  // Polls that bring no key, such as the idle and mouse ones, do not reach on_key.
  EXPECT_EQ(keys_seen, (std::vector<int>{'a', kKeyLeft, 'c', 13}));
  const std::vector<cv::Mat> legends = win.Images(kParamWindow);
  ASSERT_EQ(legends.size(), 5u);
  EXPECT_EQ(legends.back().size(), cv::Size(500, 500));
  EXPECT_EQ(legends.back().at<cv::Vec3b>(0, 0)[0], 5);
  EXPECT_EQ(Count("mouse on " + std::string(kImageWindow)), 1);
  EXPECT_EQ(Count("mouse off " + std::string(kImageWindow)), 1);
  EXPECT_FALSE(win.HasMouseHandler(kImageWindow));
  // The setup has no echo, so accepting prints nothing.
  EXPECT_EQ(out.text(), "");
}

TEST_F(PanelFixture, PanelWithoutParameterWindow) {
  // The braces pass an empty slider list; they do not select the default three sliders.
  PanelSetup setup = Setup({});
  setup.param_window = false;
  win.Key('x').Enter();
  RunPanel(session, setup);
  EXPECT_EQ(Count("create " + std::string(kParamWindow)), 0);
  EXPECT_TRUE(win.Images(kParamWindow).empty());
  EXPECT_EQ(win.Images(kImageWindow).size(), 1u);
  EXPECT_EQ(out.text(), "Key,1,Other,2.5\n");
}

TEST_F(PanelFixture, RunningOutOfScriptEndsTheTest) {
  win.Idle(2);
  // Once both idle polls are used up, the next poll throws, so a panel that fails to end cannot
  // hang the test run. The exception must pass through RunPanel unchanged.
  EXPECT_THROW(RunPanel(session, Setup()), ScriptExhausted);
}

// ---- Result viewer -------------------------------------------------------

TEST_F(PanelFixture, ViewerPlacementIsAppliedOnceAndKeysFollowTheTable) {
  session.placement = Placement::MoveAndResize;
  session.x = 100;
  session.y = 50;
  session.width = 800;
  session.height = 600;
  const cv::Mat image(30, 40, CV_8UC3, cv::Scalar(1, 2, 3));
  win.Key(kKeyNone).Key('a').Key('X').Key(kKeyLeft).Key(kKeyDown).Key('q');
  win.Key(13);
  ResultViewer(session, image);
  EXPECT_EQ(win.pending(), 1u);  // 'q' accepted the first viewer
  // Unlike a panel, which leaves the image window open on accept, the viewer closes it.
  EXPECT_FALSE(win.Exists(kImageWindow));
  // The first viewer uses up the request by resetting it to None, which is why the second one
  // neither moves nor resizes the window.
  EXPECT_EQ(session.placement, Placement::None);
  ResultViewer(session, image);
  EXPECT_EQ(Count("move " + std::string(kImageWindow) + " 100 50"), 1);
  EXPECT_EQ(Count("resize " + std::string(kImageWindow) + " 800 600"), 1);
  ASSERT_EQ(win.Images(kImageWindow).size(), 2u);
  EXPECT_EQ(cv::norm(win.LastImage(kImageWindow), image, cv::NORM_INF), 0);
  EXPECT_EQ(out.text(), "");

  // Move-only and resize-only requests.
  for (Placement p : {Placement::Move, Placement::Resize}) {
    ScriptedLayer w;
    w.Enter();
    session.windows = &w;
    // Has to be set for each run because the viewer resets it; position and size still hold the
    // values from above.
    session.placement = p;
    ResultViewer(session, image);
    // rfind with position 0 tests whether the line starts with the given text.
    EXPECT_EQ(std::count_if(w.log().begin(), w.log().end(),
                            [](const std::string& l) { return l.rfind("move ", 0) == 0; }),
              p == Placement::Move ? 1 : 0);
    EXPECT_EQ(std::count_if(w.log().begin(), w.log().end(),
                            [](const std::string& l) { return l.rfind("resize ", 0) == 0; }),
              p == Placement::Resize ? 1 : 0);
  }
}

TEST_F(PanelFixture, ViewerAbortsOnEscapeOrClosedWindow) {
  const cv::Mat image(3, 4, CV_8UC3, cv::Scalar(0, 0, 0));
  for (bool escape : {true, false}) {
    ScriptedLayer w;
    // One idle poll lets the viewer get as far as waiting before the abort arrives.
    w.Idle();
    if (escape)
      w.Escape();
    else
      w.Close(kImageWindow);
    session.windows = &w;
    try {
      ResultViewer(session, image);
      ADD_FAILURE() << "no abort";
    } catch (const Failure& f) {
      EXPECT_EQ(f.status(), 1);
      EXPECT_EQ(f.text(), "");
    }
    EXPECT_EQ(w.pending(), 0u);
  }
}

TEST_F(PanelFixture, PlacementWaitsForTheFirstViewerAfterPanels) {
  session.placement = Placement::Move;
  session.x = 7;
  session.y = 9;
  // One Enter accepts the panel, the other the viewer.
  win.Enter().Enter();
  RunPanel(session, Setup());
  // A panel shows the same image window but must leave the request untouched for the viewer.
  EXPECT_EQ(session.placement, Placement::Move);
  ResultViewer(session, cv::Mat(2, 2, CV_8UC3, cv::Scalar(0, 0, 0)));
  EXPECT_EQ(Count("move " + std::string(kImageWindow) + " 7 9"), 1);
}

TEST(Session, MakeSessionTakesShowModeOptions) {
  Settings s;
  s.show.on = true;
  s.show_win.geometry = Placement::Resize;
  s.show_win.w = 800;
  s.show_win.h = 600;
  // The thicknesses and the pick radius are all different, so a mix-up between the fields they are
  // copied to would show.
  s.dline.thickness = 3;
  s.dline.corner_thickness = 4;
  s.dline.pick_radius = 9;
  s.show_n.crop = true;
  ScriptedLayer win;
  BufferSink out;
  TuningSession t = MakeSession(s, &win, &out);
  EXPECT_TRUE(t.show);
  EXPECT_EQ(t.placement, Placement::Resize);
  EXPECT_EQ(t.width, 800);
  EXPECT_EQ(t.height, 600);
  EXPECT_EQ(t.overlay_thickness, 3);
  EXPECT_EQ(t.corner_thickness, 4);
  EXPECT_EQ(t.pick_distance, 9);
  EXPECT_TRUE(t.off.crop);
  // The session refers to the caller's layer by pointer, so the layer has to outlive it.
  EXPECT_EQ(t.windows, &win);
  s.show_win.geometry = Placement::Move;
  EXPECT_EQ(MakeSession(s, &win, &out).placement, Placement::Move);
  s.show_win.geometry = Placement::MoveAndResize;
  EXPECT_EQ(MakeSession(s, &win, &out).placement, Placement::MoveAndResize);
  s.show_win.geometry = Placement::None;
  EXPECT_EQ(MakeSession(s, &win, &out).placement, Placement::None);
}

// Arrow codes of the window system are translated, while values already in the panel's own form
// pass through, so mapping a key twice does no harm. -1, which waitKey returns when no key came,
// becomes kKeyNone. 0xffe1 (Shift) stays as it is because MapKey does not filter modifiers;
// IsModifierKey is the separate test for those.
TEST(HighguiKeys, WindowSystemCodesMapOntoTheKeyTable) {
  const std::pair<int, int> cases[] = {
      {0xff51, kKeyLeft},   {0xff52, kKeyUp},     {0xff53, kKeyRight}, {0xff54, kKeyDown},
      {kKeyLeft, kKeyLeft}, {kKeyDown, kKeyDown}, {27, kKeyEscape},    {13, 13},
      {-1, kKeyNone},       {'a', 'a'},           {'Z', 'Z'},          {0xffe1, 0xffe1},
  };
  for (const auto& [code, key] : cases) EXPECT_EQ(HighguiLayer::MapKey(code), key) << code;
}

}  // namespace
}  // namespace rectilux::tuning
