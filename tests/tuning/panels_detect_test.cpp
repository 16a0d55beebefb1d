// Detection, line classification and outline panels driven through the
// scripted window layer: slider corrections, echo lines, settings written
// back and the overlay shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "detect/detect.h"
#include "support/scripted_session.h"
#include "tuning/overlay.h"
#include "tuning/panels.h"
#include "tuning/scripted_layer.h"

namespace rectilux::tuning {
namespace {

// OpenCV stores pixels as blue, green, red, so 255 in the first place is blue and (0, 255, 255) is
// yellow.
const cv::Vec3b kBluePx(255, 0, 0);
const cv::Vec3b kGreenPx(0, 255, 0);
const cv::Vec3b kYellowPx(0, 255, 255);
const cv::Vec3b kBlackPx(0, 0, 0);

// A bright page on a dark table, 400 x 300 pixels.
cv::Mat Page() {
  // The size is given as rows, then columns. The filled rectangle includes both corner points, so
  // x 60 to 340 and y 50 to 250 are bright, and the dark border around them gives the edge step
  // four clear sides.
  cv::Mat image(300, 400, CV_8UC3, cv::Scalar::all(40));
  cv::rectangle(image, cv::Point(60, 50), cv::Point(340, 250), cv::Scalar::all(220), cv::FILLED);
  return image;
}

// Joins the test base with ScriptedSession, which brings the win, out and session members used
// below. The aliases of this struct give each group of tests its own suite name over the same
// fixture, and googletest builds a new object for every test, so no script or setting carries
// over.
struct PanelTest : ::testing::Test, ScriptedSession {
  Settings settings;

  void SetUp() override {
    // Width 200 turns the 400 x 300 page into 200 x 150. The threshold of 50 is the LineT,50 in
    // the echo lines of tests that leave that slider alone.
    settings.procw.width = 200;
    settings.line.threshold = 50;
  }

  // Matches a whole log line exactly and ignores its position, so a check on the order of two
  // entries needs its own search, as in the blur check below.
  bool Logged(const std::string& line) const {
    const auto& log = win.log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

// ---- Detection panel -------------------------------------------------------

using DetectionPanelTest = PanelTest;

TEST_F(DetectionPanelTest, CorrectsSlidersBeforeEachPass) {
  const cv::Mat working = Page();
  win.Drag("G_Blur", 4)   // from 3: rises, applies 5
      .Drag("G_Blur", 4)  // from 5: falls, applies 3
      .Drag("Proc_W", 2)
      .Drag("Canny_M", 0)
      .Drag("Line_T", 0)
      .Enter();
  const rectilux::detect::Detection result = DetectionPanel(session, working, settings);

  const auto& log = win.log();
  // The second search starts at the first "set G_Blur 5", so it passes only when the slider is set
  // to 3 after it was set to 5. That proves the second correction was judged from the applied 5,
  // not from the starting 3.
  const auto set5 = std::find(log.begin(), log.end(), "set G_Blur 5");
  ASSERT_NE(set5, log.end());
  EXPECT_NE(std::find(set5, log.end(), "set G_Blur 3"), log.end());
  EXPECT_TRUE(Logged("set Proc_W 5"));
  EXPECT_TRUE(Logged("set Canny_M 1"));
  EXPECT_TRUE(Logged("set Line_T 1"));
  // The echo comes once, with the accepted values and none of the intermediate ones. The working
  // width is not part of it, so its correction is checked through the settings and the frame.
  EXPECT_EQ(out.text(), "GBlur,3,CannyM,1,LineT,1\n");
  EXPECT_EQ(settings.procw.width, 5);
  EXPECT_EQ(settings.gblur.size, 3);
  EXPECT_EQ(settings.line.threshold, 1);
  EXPECT_EQ(result.frame.P, 5);
  // The height is cut down, not rounded: 300 * 5 / 400 = 3.75 gives 3 rows.
  EXPECT_EQ(result.frame.Hp, 3);
  EXPECT_FALSE(win.Exists(kParamWindow));
}

TEST_F(DetectionPanelTest, EvenBlurMovesAwayFromTheLastKernel) {
  struct Case {
    // The kernel size must be odd or 0. An even value goes on to the next odd one in the direction
    // of the move: 3 to 4 gives 5, 5 to 4 gives 3. Dragging to 0 stays 0, and an odd target such
    // as 9 to 1 is taken as it is, however far the jump.
    int start, dragged, applied;
  } cases[] = {{3, 4, 5}, {5, 4, 3}, {3, 2, 1}, {1, 2, 3}, {3, 0, 0}, {0, 2, 3}, {9, 1, 1}};
  const cv::Mat working = Page();
  for (const Case& c : cases) {
    ScriptedLayer layer;
    BufferSink sink;
    // The session holds pointers, so it has to be aimed at this case's layer and sink before the
    // panel runs. Both objects end with the loop body.
    session.windows = &layer;
    session.out = &sink;
    // Working on a copy keeps the value accepted in one case from becoming the start of the next.
    Settings s = settings;
    s.gblur.size = c.start;
    layer.Drag("G_Blur", c.dragged).Enter();
    DetectionPanel(session, working, s);
    EXPECT_EQ(s.gblur.size, c.applied) << c.start << " -> " << c.dragged;
    // The slider must show the corrected value too, or the position on screen would differ from
    // the kernel in use.
    EXPECT_EQ(layer.SliderValue("G_Blur"), c.applied) << c.start << " -> " << c.dragged;
  }
}

TEST_F(DetectionPanelTest, SliderSetAndEchoFollowTheEdgeSetting) {
  struct Case {
    // A second value of -1 selects the single Canny_M slider, with the first value as its setting.
    // From 0 upwards the pair is two thresholds and gets a slider for each.
    double first, second;
    std::vector<std::string> sliders;
    // Compared only when there are threshold sliders; the zeros in the Canny_M cases are fillers.
    int t1_start, t2_start;
    std::string echo;
  } cases[] = {
      {1, -1, {"Proc_W", "G_Blur", "Canny_M", "Line_T"}, 0, 0, "GBlur,3,CannyM,1,LineT,50\n"},
      {4, -1, {"Proc_W", "G_Blur", "Canny_M", "Line_T"}, 0, 0, "GBlur,3,CannyM,4,LineT,50\n"},
      {40,
       120,
       {"Proc_W", "G_Blur", "Canny_T1", "Canny_T2", "Line_T"},
       40,
       120,
       "GBlur,3,CannyT1,40,CannyT2,120,LineT,50\n"},
      // Not whole: threshold sliders at the nearest whole numbers, the exact
      // values applied and echoed.
      {40.5,
       120.25,
       {"Proc_W", "G_Blur", "Canny_T1", "Canny_T2", "Line_T"},
       41,
       120,
       "GBlur,3,CannyT1,40.5,CannyT2,120.25,LineT,50\n"},
  };
  const cv::Mat working = Page();
  for (const Case& c : cases) {
    ScriptedLayer layer;
    BufferSink sink;
    session.windows = &layer;
    session.out = &sink;
    Settings s = settings;
    s.canny.first = c.first;
    s.canny.second = c.second;
    std::vector<std::string> names;
    // The idle poll gives the panel a pass without input before the accept. Reading the rounded
    // slider positions back in such a pass would turn 40.5 into 41 and 120.25 into 120.
    layer.Idle().Enter();
    DetectionPanel(session, working, s);
    for (const auto& made : layer.sliders_made()) names.push_back(made.slider);
    // The names are collected in the order the sliders were made, so this checks their order as
    // well as the set.
    EXPECT_EQ(names, c.sliders) << c.first;
    if (c.second >= 0) {
      EXPECT_EQ(layer.SliderValue("Canny_T1"), c.t1_start);
      EXPECT_EQ(layer.SliderValue("Canny_T2"), c.t2_start);
    }
    EXPECT_EQ(sink.text(), c.echo);
    // Exact comparison is sound here, since 40.5 and 120.25 have exact binary forms.
    EXPECT_EQ(s.canny.first, c.first);
    EXPECT_EQ(s.canny.second, c.second);
  }
}

TEST_F(DetectionPanelTest, InexactThresholdIsReplacedOnlyWhenItsSliderMoves) {
  settings.canny.first = 40.5;
  settings.canny.second = 120.25;
  // Only the first threshold is dragged. The second slider stands at 120, yet 120.25 must survive
  // because nobody moved that slider.
  win.Drag("Canny_T1", 30).Enter();
  DetectionPanel(session, Page(), settings);
  EXPECT_EQ(out.text(), "GBlur,3,CannyT1,30,CannyT2,120.25,LineT,50\n");
  EXPECT_EQ(settings.canny.first, 30);
  EXPECT_EQ(settings.canny.second, 120.25);
}

TEST_F(DetectionPanelTest, SliderMaximaDefaultGivenAndRaised) {
  struct Case {
    // A maximum of -1 means none was given, and the default applies. A start value above the given
    // or default maximum raises it, so the slider can show its own start: width 3000 lifts 2500 to
    // 3000, and width 900 lifts a given 800 to 900.
    int procw, procw_max, gblur, gblur_max, line, line_max;
    double t1, t2;
    // One maximum serves both threshold sliders, and the larger start value can raise it: 1500 in
    // the second threshold lifts the default 1000, and 400 in the first lifts a given 300.
    int canny_max;
    int expect_procw, expect_gblur, expect_canny, expect_line;
  } cases[] = {
      {200, -1, 3, -1, 50, -1, 40, 120, -1, 2500, 25, 1000, 500},
      {3000, -1, 31, -1, 700, -1, 40, 1500, -1, 3000, 31, 1500, 700},
      {200, 800, 3, 9, 50, 60, 40, 120, 300, 800, 9, 300, 60},
      {900, 800, 11, 9, 70, 60, 400, 120, 300, 900, 11, 400, 70},
  };
  // A low strip keeps the detection image small at large widths.
  const cv::Mat working(20, 400, CV_8UC3, cv::Scalar::all(90));
  for (const Case& c : cases) {
    ScriptedLayer layer;
    BufferSink sink;
    session.windows = &layer;
    session.out = &sink;
    Settings s = settings;
    s.procw.width = c.procw;
    s.procw.width_max = c.procw_max;
    s.gblur.size = c.gblur;
    s.gblur.size_max = c.gblur_max;
    s.line.threshold = c.line;
    s.line.threshold_max = c.line_max;
    s.canny.first = c.t1;
    s.canny.second = c.t2;
    s.canny.threshold_max = c.canny_max;
    layer.Enter();
    DetectionPanel(session, working, s);
    EXPECT_EQ(layer.SliderMax("Proc_W"), c.expect_procw);
    EXPECT_EQ(layer.SliderMax("G_Blur"), c.expect_gblur);
    EXPECT_EQ(layer.SliderMax("Canny_T1"), c.expect_canny);
    EXPECT_EQ(layer.SliderMax("Canny_T2"), c.expect_canny);
    EXPECT_EQ(layer.SliderMax("Line_T"), c.expect_line);
  }
  // The layer and sink of the last case are gone, so the session needs live ones before the panel
  // runs again. The cases changed copies, so settings still has its default edge setting, which
  // gives the Canny_M slider.
  ScriptedLayer layer;
  session.windows = &layer;
  session.out = &out;
  layer.Enter();
  DetectionPanel(session, working, settings);
  EXPECT_EQ(layer.SliderMax("Canny_M"), 8);
}

TEST_F(DetectionPanelTest, ResultMatchesTheBatchStepsAndThicknessStaysFixed) {
  const cv::Mat working = Page();
  settings.procw.width = 1000;  // enlarges; T1 from P 1000 is 3
  // The width falls from 1000 to 200 while the panel is open. The thickness set at 1000 has to
  // stay at 3; working it out afresh at 200 would give 1, the automatic value another test below
  // sees at that width.
  win.Drag("Proc_W", 200).Drag("Line_T", 30).Drag("G_Blur", 5).Drag("Canny_M", 2).Enter();
  const rectilux::detect::Detection result = DetectionPanel(session, working, settings);
  EXPECT_EQ(session.overlay_thickness, 3);

  // Calls the detection steps directly with the final slider values, so anything the panel kept
  // from an earlier width, blur or edge pass would show as a difference.
  const detect::DetectionFrame frame = detect::PrepareDetection(working, 200);
  const cv::Mat edges = detect::EdgeMap(detect::BlurredCopies(frame.image, 5), 2, -1);
  const std::vector<cv::Vec4i> segments = detect::FindSegments(edges, 30, 200);
  // Without this, two empty lists would compare equal and the overlay check would prove nothing
  // about drawn segments.
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(result.frame.P, 200);
  EXPECT_EQ(result.frame.Hp, frame.Hp);
  // NORM_INF is the largest difference of any channel value, so 0 means the images are identical.
  EXPECT_EQ(cv::norm(result.frame.image, frame.image, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(result.edges, edges, cv::NORM_INF), 0);
  EXPECT_EQ(result.segments, segments);
  EXPECT_EQ(
      cv::norm(win.LastImage(kImageWindow), DetectionOverlay(edges, segments, 3), cv::NORM_INF), 0);
  EXPECT_EQ(out.text(), "GBlur,5,CannyM,2,LineT,30\n");
}

TEST_F(DetectionPanelTest, ExplicitOverlayThicknessIsKept) {
  session.overlay_thickness = 7;
  win.Enter();
  DetectionPanel(session, Page(), settings);
  EXPECT_EQ(session.overlay_thickness, 7);
  TuningSession other;
  // The first call picks 3 from width 1000, and the second must leave it alone, because a
  // thickness already set is not replaced, whether it came from the user or from an earlier call.
  FixOverlayThickness(other, 1000);
  FixOverlayThickness(other, 500);
  EXPECT_EQ(other.overlay_thickness, 3);
}

TEST_F(DetectionPanelTest, WidthLeavingNoRowIsNotTaken) {
  // Two rows at width 400 scale to 2 * 100 / 400 = 0.5 at width 100, which cuts to no rows. The
  // panel puts the slider back to 400 and keeps the last usable frame.
  cv::Mat low(2, 400, CV_8UC3, cv::Scalar::all(90));
  settings.procw.width = 400;
  win.Drag("Proc_W", 100).Enter();
  const rectilux::detect::Detection result = DetectionPanel(session, low, settings);
  EXPECT_EQ(win.SliderValue("Proc_W"), 400);
  EXPECT_EQ(settings.procw.width, 400);
  EXPECT_EQ(result.frame.P, 400);
}

// ---- Line classification panel ---------------------------------------------

detect::DetectionFrame BlackFrame() {
  // Built by hand, so the two sizes must agree with the 150 rows and 200 columns of the image. All
  // pixels are black, so anything else in a shown image was drawn by the panel.
  detect::DetectionFrame frame;
  frame.P = 200;
  frame.Hp = 150;
  frame.image = cv::Mat(150, 200, CV_8UC3, cv::Scalar::all(0));
  return frame;
}

using LineClassPanelTest = PanelTest;

TEST_F(LineClassPanelTest, SlidersEchoAndColours) {
  const std::vector<cv::Vec4i> segments = {cv::Vec4i(10, 50, 190, 50), cv::Vec4i(30, 10, 30, 140)};
  struct Case {
    // A value that is not whole gets no slider and is used and echoed exactly, which is why 45.5
    // drops HV_Deg and 22.5 drops Range from the expected names.
    double degree, range;
    std::vector<std::pair<std::string, int>> drags;
    std::vector<std::string> sliders;
    std::string echo;
    // Blue marks a line classed as horizontal, green one classed as vertical, and black one hidden
    // or left out by the range. Moving HV_Deg from 45 to 0 swaps the two classes.
    cv::Vec3b at_horizontal, at_vertical;
  } cases[] = {
      {45,
       90,
       {},
       {"HV_Deg", "Range", "H_Line", "V_Line"},
       "HVDegree,45,Range,90\n",
       kBluePx,
       kGreenPx},
      {45,
       90,
       {{"HV_Deg", 0}},
       {"HV_Deg", "Range", "H_Line", "V_Line"},
       "HVDegree,0,Range,90\n",
       kGreenPx,
       kBluePx},
      {45.5,
       90,
       {{"H_Line", 0}},
       {"Range", "H_Line", "V_Line"},
       "HVDegree,45.5,Range,90\n",
       kBlackPx,
       kGreenPx},
      {45,
       22.5,
       {{"V_Line", 0}},
       {"HV_Deg", "H_Line", "V_Line"},
       "HVDegree,45,Range,22.5\n",
       kBlackPx,
       kBlackPx},
      {45,
       90,
       {{"Range", 0}},
       {"HV_Deg", "Range", "H_Line", "V_Line"},
       "HVDegree,45,Range,0\n",
       kBlackPx,
       kBlackPx},
  };
  // A set thickness keeps the panel from choosing its own, so the sampled lines have the same
  // width in each case.
  session.overlay_thickness = 1;
  for (const Case& c : cases) {
    ScriptedLayer layer;
    BufferSink sink;
    session.windows = &layer;
    session.out = &sink;
    Settings s;
    s.hvdeg.degree = c.degree;
    s.hvdeg.range = c.range;
    for (const auto& [name, value] : c.drags) layer.Drag(name, value);
    layer.Enter();
    const detect::DetectionFrame frame = BlackFrame();
    LineClassPanel(session, frame, segments, s);
    std::vector<std::string> names;
    for (const auto& made : layer.sliders_made()) names.push_back(made.slider);
    EXPECT_EQ(names, c.sliders) << c.echo;
    EXPECT_EQ(sink.text(), c.echo);
    const cv::Mat shown = layer.LastImage(kImageWindow);
    // Pixels are addressed by row, then column. The two segments cross at x 30, y 50, and both
    // samples lie well away from that point, so neither picks up the other line's colour.
    EXPECT_EQ(Tone(shown.at<cv::Vec3b>(50, 100)), c.at_horizontal) << c.echo;
    EXPECT_EQ(Tone(shown.at<cv::Vec3b>(100, 30)), c.at_vertical) << c.echo;
    // countNonZero takes one channel only, so reshape(1) views the three-channel image as one
    // wider plane without copying it.
    EXPECT_EQ(cv::countNonZero(frame.image.reshape(1)), 0);  // never drawn on
  }
}

TEST_F(LineClassPanelTest, AcceptedValuesReachTheSettings) {
  settings.hvdeg.degree = 45;
  settings.hvdeg.range = 90;
  win.Drag("HV_Deg", 30).Drag("Range", 60).Drag("V_Line", 0).Enter();
  // Even with no segments to draw, the slider values must be accepted and written back.
  LineClassPanel(session, BlackFrame(), {}, settings);
  EXPECT_EQ(settings.hvdeg.degree, 30);
  EXPECT_EQ(settings.hvdeg.range, 60);
  EXPECT_EQ(settings.hvdeg.vertical_on, 0);
  EXPECT_EQ(session.overlay_thickness, 1);  // automatic from P 200
}

// ---- Outline panel -----------------------------------------------------------

// Three horizontal candidates (y 20, 70, 120) and two vertical ones
// (x 20, 180) on a 200 x 150 detection image.
detect::LineLists ThreeByTwo() {
  detect::LineLists lines;
  // The order matters: horizontals run from top to bottom and verticals from left to right, and
  // the slider positions count along these lists, top and left from the front, bottom and right
  // from the back.
  for (int y : {20, 70, 120}) lines.horizontal.push_back(cv::Vec4i(0, y, 199, y));
  for (int x : {20, 180}) lines.vertical.push_back(cv::Vec4i(x, 0, x, 149));
  return lines;
}

using OutlinePanelTest = PanelTest;

TEST_F(OutlinePanelTest, SameLineRuleAppliesWithoutMovingSliders) {
  const detect::DetectionFrame frame = BlackFrame();
  const detect::LineLists lines = ThreeByTwo();
  const double reach = detect::ReachLength(frame);
  session.overlay_thickness = 1;
  struct Case {
    std::vector<std::pair<std::string, int>> drags;
    std::string echo;
    // Top left, top right, bottom left, bottom right.
    Corners corners;
    // The positions left in the sliders and settings. The same-line rule changes the line used for
    // the corners but not these numbers, so top stays 3 although the corners come from the middle
    // line.
    int top, bottom, left, right;
  } cases[] = {
      // Top 3 names the lowest line, as does bottom 1: the top moves up one.
      {{{"O_Top", 3}},
       "OutlineTop,3,OutlineBottom,1,OutlineLeft,1,OutlineRight,1\n",
       {cv::Point2d(20, 70), cv::Point2d(180, 70), cv::Point2d(20, 120), cv::Point2d(180, 120)},
       3,
       1,
       1,
       1},
      // Top 1 and bottom 3 both name the topmost line: the bottom moves down.
      // Left 2 with nV 2 names the right line: the left moves back.
      {{{"O_Bottom", 3}, {"O_Left", 2}},
       "OutlineTop,1,OutlineBottom,3,OutlineLeft,2,OutlineRight,1\n",
       {cv::Point2d(20, 20), cv::Point2d(180, 20), cv::Point2d(20, 70), cv::Point2d(180, 70)},
       1,
       3,
       2,
       1},
      // A position slider at 0 is set to 1.
      {{{"O_Right", 0}, {"O_Top", 0}},
       "OutlineTop,1,OutlineBottom,1,OutlineLeft,1,OutlineRight,1\n",
       {cv::Point2d(20, 20), cv::Point2d(180, 20), cv::Point2d(20, 120), cv::Point2d(180, 120)},
       1,
       1,
       1,
       1},
  };
  for (const Case& c : cases) {
    ScriptedLayer layer;
    BufferSink sink;
    session.windows = &layer;
    session.out = &sink;
    Settings s;
    for (const auto& [name, value] : c.drags) layer.Drag(name, value);
    layer.Enter();
    const Corners corners = OutlinePanel(session, frame, lines, {}, reach, s);
    EXPECT_EQ(sink.text(), c.echo);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(corners[i], c.corners[i]) << c.echo << " corner " << i;
    EXPECT_EQ(layer.SliderValue("O_Top"), c.top);
    EXPECT_EQ(layer.SliderValue("O_Bottom"), c.bottom);
    EXPECT_EQ(layer.SliderValue("O_Left"), c.left);
    EXPECT_EQ(layer.SliderValue("O_Right"), c.right);
    EXPECT_EQ(s.outline.top, c.top);
    EXPECT_EQ(s.outline.bottom, c.bottom);
    EXPECT_EQ(s.outline.left, c.left);
    EXPECT_EQ(s.outline.right, c.right);
  }
}

TEST_F(OutlinePanelTest, SlidersStartAtPositionsAndDrawCandidatesThenOutline) {
  const detect::DetectionFrame frame = BlackFrame();
  const detect::LineLists lines = ThreeByTwo();
  session.overlay_thickness = 1;
  detect::OutlineIndices start;
  // These indices count from 0 and the sliders from 1, so 0 and 2 must appear as positions 1 and
  // 3.
  start.t = 0;
  start.b = 2;  // from the end: the topmost line (pushed down by the rule)
  win.Enter();
  const Corners corners =
      OutlinePanel(session, frame, lines, start, detect::ReachLength(frame), settings);
  std::vector<std::string> names;
  std::vector<int> values, maxima;
  for (const auto& made : win.sliders_made()) {
    names.push_back(made.slider);
    values.push_back(made.value);
    maxima.push_back(made.max);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"O_Top", "O_Bottom", "O_Left", "O_Right", "H_Line",
                                             "V_Line"}));
  EXPECT_EQ(values, (std::vector<int>{1, 3, 1, 1, 1, 1}));
  // A position slider ends at the number of candidates, three horizontal and two vertical; the two
  // line switches end at 1.
  EXPECT_EQ(maxima, (std::vector<int>{3, 3, 2, 2, 1, 1}));
  EXPECT_EQ(corners[kBottomLeft], cv::Point2d(20, 70));

  // The outline is drawn after the candidates: row 20 is yellow although a blue candidate lies
  // there. Row 100 is below the bottom side at y 70, so the red at x 20 is the extension past the
  // corner, covering the green candidate.
  const cv::Mat shown = win.LastImage(kImageWindow);
  EXPECT_EQ(Tone(shown.at<cv::Vec3b>(20, 100)), kYellowPx);             // top side
  EXPECT_EQ(Tone(shown.at<cv::Vec3b>(70, 100)), kYellowPx);             // bottom side (middle line)
  EXPECT_EQ(Tone(shown.at<cv::Vec3b>(120, 100)), kBluePx);              // lowest candidate, unused
  EXPECT_EQ(Tone(shown.at<cv::Vec3b>(100, 20)), cv::Vec3b(0, 0, 255));  // left side prolonged
  EXPECT_EQ(cv::countNonZero(frame.image.reshape(1)), 0);

  ScriptedLayer layer;
  session.windows = &layer;
  layer.Drag("H_Line", 0).Drag("V_Line", 0).Enter();
  OutlinePanel(session, frame, lines, {}, detect::ReachLength(frame), settings);
  // With the default start the outline uses y 20 and y 120, so the middle line at y 70 is a mere
  // candidate and vanishes once H_Line is 0.
  EXPECT_EQ(Tone(layer.LastImage(kImageWindow).at<cv::Vec3b>(70, 100)), kBlackPx);
  EXPECT_EQ(settings.outline.horizontal_on, 0);
  EXPECT_EQ(settings.outline.vertical_on, 0);
}

TEST_F(OutlinePanelTest, ViewerShowsTheOutlineOnACopy) {
  const detect::DetectionFrame frame = BlackFrame();
  const Corners corners = {cv::Point2d(20, 20), cv::Point2d(180, 20), cv::Point2d(20, 120),
                           cv::Point2d(180, 120)};
  win.Idle().Enter();
  OutlineViewer(session, frame, corners, detect::ReachLength(frame));
  const cv::Mat shown = win.LastImage(kImageWindow);
  EXPECT_EQ(Tone(shown.at<cv::Vec3b>(20, 100)), kYellowPx);
  // x 5 is left of the corner at x 20, so this is the top side's extension, in red. The corner
  // itself is marked in cyan.
  EXPECT_EQ(Tone(shown.at<cv::Vec3b>(20, 5)), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(Tone(shown.at<cv::Vec3b>(20, 20)), cv::Vec3b(255, 255, 0));
  EXPECT_EQ(cv::countNonZero(frame.image.reshape(1)), 0);
  // The viewer closes the image window when it ends and echoes nothing; the layer still keeps the
  // last image for the checks above.
  EXPECT_FALSE(win.Exists(kImageWindow));
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace rectilux::tuning
