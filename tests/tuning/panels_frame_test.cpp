// Framing panels (pre-rotation, pre-crop, output size, margin, trim,
// after-rotation) under the scripted window layer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <opencv2/core.hpp>

#include "common/failure.h"
#include "correct/correct.h"
#include "detect/detect.h"
#include "support/scripted_session.h"
#include "tuning/panels.h"
#include "tuning/scripted_layer.h"

namespace rectilux::tuning {
namespace {

// Every pixel distinct: blue = x, green = y, red = 200.
cv::Mat Gradient(int width, int height) {
  cv::Mat m(height, width, CV_8UC3);
  // The coordinates wrap at 256, so in the larger images a shift of exactly 256 rows or columns
  // would give the same values. The smaller images have no repeats.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, 200);
  return m;
}

bool Same(const cv::Mat& a, const cv::Mat& b) {
  // Size and type are compared first because cv::norm raises an error on arrays that do not match.
  // A wrong size therefore gives a plain false.
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The expected result of a clockwise turn, made without the panel code. Callers reduce the angle
// modulo 360 first, so 0 and 360 both reach the default branch and give an unturned copy.
cv::Mat Turned(const cv::Mat& m, int angle) {
  cv::Mat out;
  switch (angle) {
    case 90:
      cv::rotate(m, out, cv::ROTATE_90_CLOCKWISE);
      break;
    case 180:
      cv::rotate(m, out, cv::ROTATE_180);
      break;
    case 270:
      cv::rotate(m, out, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
    default:
      out = m.clone();
  }
  return out;
}

// Adds the framing helpers to the test base and the scripted session, whose win, out and session
// members the tests share.
struct FrameFixture : ::testing::Test, ScriptedSession {
  Settings settings;

  void Reset() {
    // Assigning in place keeps the address of win, so the session goes on using the same layer
    // with an empty script and history. The settings are not reset; a test that reuses them must
    // overwrite or clear what it changed.
    win = ScriptedLayer();
    out.clear();
  }
  // The band panels start from their option's amounts; whole numbers are
  // pixel counts.
  void CropPanel(cv::Mat& working, const PixelEdges& start) {
    settings.crop.amounts = Amounts(start);
    PreCropPanel(session, working, settings);
  }
  void TrimPanel(cv::Mat& working, const PixelEdges& start) {
    settings.trim.amounts = Amounts(start);
    // The qualifier is needed: inside this struct the plain name finds this member and hides the
    // function in the namespace.
    tuning::TrimPanel(session, working, settings);
  }
  static EdgeAmounts Amounts(const PixelEdges& e) {
    // The fields go in as top, bottom, left, right. The casts are required because braces do not
    // accept an integer variable where a double is expected.
    return EdgeAmounts{static_cast<double>(e.top), static_cast<double>(e.bottom),
                       static_cast<double>(e.left), static_cast<double>(e.right)};
  }
  // Gives the first slider made under this name, so after a rebuilt window it still describes the
  // original one. A name that was never made throws, which googletest reports as a failed test.
  const ScriptedLayer::SliderMade& Made(const std::string& name) const {
    for (const auto& s : win.sliders_made())
      if (s.slider == name) return s;
    throw std::out_of_range("no slider " + name);
  }
};

// ---- Quarter-turn panels ---------------------------------------------------

TEST_F(FrameFixture, QuarterTurnPanelsSnapToQuarterTurns) {
  // A raised slider goes to the next quarter turn above its value, capped at 360: 1 gives 90, 100
  // gives 180, 180 gives 270, and 360 would give 450 and is held at 360. A lowered one goes to the
  // quarter turn below: 89 gives 0, 200 gives 180. Negative start angles are brought into range
  // first, so -90 starts at 270.
  struct Case {
    const char* what;
    int start;         // command-line angle
    int slider_start;  // where the slider begins
    // Receives the slider name because the same script runs on both panels. The arrow scripts
    // ignore it: with a single slider, the keys work without a drag before them.
    std::function<void(ScriptedLayer&, const std::string&)> script;
    int angle;  // accepted angle
  };
  const Case cases[] = {
      {"accept at once", 0, 0, [](ScriptedLayer& w, auto&) { w.Enter(); }, 0},
      {"-90 starts at 270", -90, 270, [](ScriptedLayer& w, auto&) { w.Enter(); }, 270},
      {"-360 starts at 0", -360, 0, [](ScriptedLayer& w, auto&) { w.Enter(); }, 0},
      {"one arrow step is a quarter turn", 0, 0,
       [](ScriptedLayer& w, auto&) { w.Key(kKeyRight).Enter(); }, 90},
      {"down from 90", 90, 90, [](ScriptedLayer& w, auto&) { w.Key(kKeyDown).Enter(); }, 0},
      {"two up steps", 90, 90, [](ScriptedLayer& w, auto&) { w.Key(kKeyUp).Key(kKeyUp).Enter(); },
       270},
      {"drag 0 to 180 lands on 270", 0, 0,
       [](ScriptedLayer& w, const std::string& s) { w.Drag(s, 180).Enter(); }, 270},
      {"drag 0 to 100 gives 180", 0, 0,
       [](ScriptedLayer& w, const std::string& s) { w.Drag(s, 100).Enter(); }, 180},
      {"drag 270 to 200 gives 180", 270, 270,
       [](ScriptedLayer& w, const std::string& s) { w.Drag(s, 200).Enter(); }, 180},
      {"450 clamps to 360", 0, 0,
       [](ScriptedLayer& w, const std::string& s) { w.Drag(s, 360).Enter(); }, 360},
      {"no step above 360", 360, 360, [](ScriptedLayer& w, auto&) { w.Key(kKeyUp).Enter(); }, 360},
  };
  // The sides differ, so a missing quarter turn shows in the size, and the distinct pixels reveal
  // a turn in the wrong direction.
  const cv::Mat image = Gradient(8, 5);
  for (bool after : {false, true}) {
    const std::string slider = after ? "A_Rotate" : "P_Rotate";
    const std::string key = after ? "RotateAft," : "RotatePre,";
    for (const Case& c : cases) {
      // Must come before the script is loaded, since it replaces the layer the script is written
      // to.
      Reset();
      c.script(win, slider);
      cv::Mat working = image.clone();
      if (after) {
        settings.rotaft.angle = c.start;
        AfterRotatePanel(session, working, settings);
        EXPECT_EQ(settings.rotaft.angle, c.angle) << c.what;
      } else {
        settings.rotpre.angle = c.start;
        PreRotatePanel(session, working, settings);
        EXPECT_EQ(settings.rotpre.angle, c.angle) << c.what;
      }
      ASSERT_EQ(win.sliders_made().size(), 1u) << c.what;
      EXPECT_EQ(Made(slider).value, c.slider_start) << c.what;
      EXPECT_EQ(Made(slider).max, 360) << c.what;
      EXPECT_EQ(win.SliderValue(slider), c.angle) << c.what;
      EXPECT_EQ(out.text(), key + std::to_string(c.angle) + "\n") << c.what;
      // An accepted 360 is stored and echoed as 360 but leaves the pixels unturned, hence the
      // modulo for the expected image.
      EXPECT_TRUE(Same(working, Turned(image, c.angle % 360))) << c.what;
      EXPECT_TRUE(Same(win.LastImage(kImageWindow), working)) << c.what;
    }
  }
}

// ---- Band panels (pre-crop and trim) -----------------------------------------

TEST_F(FrameFixture, CropPanelStartsFromPixelCountsAndEchoesPixels) {
  const cv::Mat image = Gradient(1000, 800);
  // Values below 1 are shares of the image side: 0.1 of 800 rows is 80, and 0.2 of 1000 columns is
  // 200. The panel turns them into pixel counts for its sliders and the echo.
  settings.crop.amounts = EdgeAmounts{0.1, 0.1, 0.2, 0.2};
  cv::Mat working = image.clone();
  win.Enter();
  PreCropPanel(session, working, settings);
  EXPECT_EQ(out.text(), "CropTop,80,CropBottom,80,CropLeft,200,CropRight,200\n");
  // One less than the side, so a single band can never take the last row or column.
  EXPECT_EQ(Made("C_Top").max, 799);
  EXPECT_EQ(Made("C_Bottom").max, 799);
  EXPECT_EQ(Made("C_Left").max, 999);
  EXPECT_EQ(Made("C_Right").max, 999);
  EXPECT_EQ(win.SliderNames(kParamWindow).size(), 0u);  // destroyed on accept
  // The window's own slider list is empty once it is destroyed, so the order is checked against
  // the record of sliders made, which outlives it.
  ASSERT_EQ(win.sliders_made().size(), 4u);
  EXPECT_EQ(win.sliders_made()[0].slider, "C_Top");
  EXPECT_EQ(win.sliders_made()[1].slider, "C_Bottom");
  EXPECT_EQ(win.sliders_made()[2].slider, "C_Left");
  EXPECT_EQ(win.sliders_made()[3].slider, "C_Right");
  // What remains is 1000 - 200 - 200 = 600 columns and 800 - 80 - 80 = 640 rows.
  EXPECT_TRUE(Same(working, image(cv::Rect(200, 80, 600, 640))));
  // The accepted pixel counts are the stage's amounts: the batch stage
  // repeats the panel's result.
  cv::Mat again = image.clone();
  detect::PreCropStage(again, settings);
  EXPECT_TRUE(Same(again, working));
}

TEST_F(FrameFixture, BandPanelsStopOneRowOrColumnShort) {
  const cv::Mat image = Gradient(60, 40);
  // The dragged edge is cut back so that one row or column is left: with top 10 of 40 rows, bottom
  // stops at 40 - 10 - 1 = 29, and with left 7 of 60 columns, right stops at 60 - 7 - 1 = 52. With
  // top and bottom both at 39, top drops to 40 - 39 - 1 = 0, after which bottom fits and stays.
  struct Case {
    const char* what;
    PixelEdges start;
    std::vector<int> which;  // sliders dragged to their maximum: 0 top, 1 bottom, 2 left, 3 right
    PixelEdges result;
  };
  const Case cases[] = {
      {"bottom to max with top 10", {10, 0, 0, 0}, {1}, {10, 29, 0, 0}},
      {"top to max with bottom 5", {0, 5, 0, 0}, {0}, {34, 5, 0, 0}},
      {"right to max with left 7", {0, 0, 7, 0}, {3}, {0, 0, 7, 52}},
      {"left to max with right 3", {0, 0, 0, 3}, {2}, {0, 0, 56, 3}},
      // Both past the limit in one poll: top gives way first, then bottom.
      {"top and bottom together", {0, 0, 0, 0}, {0, 1}, {0, 39, 0, 0}},
  };
  for (bool trim : {false, true}) {
    const char* names[4] = {"C_Top", "C_Bottom", "C_Left", "C_Right"};
    const char* trim_names[4] = {"T_Top", "T_Bottom", "T_Left", "T_Right"};
    for (const Case& c : cases) {
      Reset();
      std::vector<ScriptAction> drags;
      // 1000 is larger than either side of the image, so the slider ends up at its maximum.
      for (int i : c.which)
        drags.push_back(ScriptAction::Drag(trim ? trim_names[i] : names[i], 1000));
      // Poll delivers all the drags in a single poll. Chained Drag calls would arrive one by one,
      // and the case with both edges would then never see the two past the limit together.
      win.Poll(drags).Enter();
      cv::Mat working = image.clone();
      if (trim)
        TrimPanel(working, c.start);
      else
        CropPanel(working, c.start);
      const PixelEdges& r = c.result;
      const std::string echo =
          trim
              ? "TrimTop," + std::to_string(r.top) + ",TrimBottom," + std::to_string(r.bottom) +
                    ",TrimLeft," + std::to_string(r.left) + ",TrimRight," + std::to_string(r.right)
              : "CropTop," + std::to_string(r.top) + ",CropBottom," + std::to_string(r.bottom) +
                    ",CropLeft," + std::to_string(r.left) + ",CropRight," + std::to_string(r.right);
      EXPECT_EQ(out.text(), echo + "\n") << c.what << (trim ? " (trim)" : "");
      // The rectangle takes the rows and columns between the expected bands, so this catches a
      // wrong crop even when the echoed numbers are right.
      EXPECT_TRUE(Same(
          working, image(cv::Rect(r.left, r.top, 60 - r.left - r.right, 40 - r.top - r.bottom))))
          << c.what;
      // The slider itself was moved back to the limit.
      const int values[4] = {r.top, r.bottom, r.left, r.right};
      // The entries of which index this array, so its order must match the name lists: top,
      // bottom, left, right. Where two sliders were dragged, only the last is read back here; the
      // echo covers the other.
      const int last = c.which.back();
      EXPECT_EQ(win.SliderValue(trim ? trim_names[last] : names[last]), values[last]) << c.what;
    }
  }
}

TEST_F(FrameFixture, BandPanelArrowsFollowTheLastDraggedSlider) {
  const cv::Mat image = Gradient(60, 40);
  // Arrows do nothing before a drag; after dragging C_Bottom, Up raises it.
  win.Key(kKeyUp).Key(kKeyLeft).Drag("C_Bottom", 6).Key(kKeyUp).Enter();
  cv::Mat working = image.clone();
  CropPanel(working, PixelEdges{1, 2, 3, 4});
  // The two early arrow keys leave top at 1 and left at 3. The drag sets bottom to 6 and makes it
  // the active slider, so Up gives 7, and the bands then take 1 + 7 = 8 rows.
  EXPECT_EQ(out.text(), "CropTop,1,CropBottom,7,CropLeft,3,CropRight,4\n");
  EXPECT_EQ(working.rows, 40 - 8);

  // Left and right dragged in one poll: the crop compares top, bottom,
  // right, left (left wins); the trim compares top, bottom, left, right
  // (right wins).
  Reset();
  win.Poll({ScriptAction::Drag("C_Left", 10), ScriptAction::Drag("C_Right", 10)})
      .Key(kKeyUp)
      .Enter();
  working = image.clone();
  CropPanel(working, PixelEdges{});
  EXPECT_EQ(out.text(), "CropTop,0,CropBottom,0,CropLeft,11,CropRight,10\n");

  Reset();
  // The same kind of script as for the crop, with left listed before right, so the different
  // winner comes from the panel's own comparing order and not from the order of the drags.
  win.Poll({ScriptAction::Drag("T_Left", 10), ScriptAction::Drag("T_Right", 10)})
      .Key(kKeyUp)
      .Enter();
  working = image.clone();
  TrimPanel(working, PixelEdges{});
  EXPECT_EQ(out.text(), "TrimTop,0,TrimBottom,0,TrimLeft,10,TrimRight,11\n");
}

TEST_F(FrameFixture, BandPanelSurvivesAClosedParameterWindowAndAbortsOnEscape) {
  const cv::Mat image = Gradient(60, 40);
  // Closing the window neither ends the panel nor loses the 5 already set. Key 13, sent right
  // after the close, does not accept either: the later drag of C_Left still reaches the echo.
  win.Drag("C_Top", 5).Close(kParamWindow).Key(13).Drag("C_Left", 2).Enter();
  cv::Mat working = image.clone();
  CropPanel(working, PixelEdges{});
  EXPECT_EQ(out.text(), "CropTop,5,CropBottom,0,CropLeft,2,CropRight,0\n");
  // Two sets of four: the window was rebuilt after the close. Index 4 is the first slider of the
  // second set, and it starts from the 5 in use, not from the original 0.
  ASSERT_EQ(win.sliders_made().size(), 8u);
  EXPECT_EQ(win.sliders_made()[4].slider, "C_Top");
  EXPECT_EQ(win.sliders_made()[4].value, 5);

  Reset();
  win.Drag("C_Top", 5).Escape();
  working = image.clone();
  try {
    CropPanel(working, PixelEdges{});
    // Reached only if the panel returns normally. Without it, a panel that ignored Escape would
    // pass over the checks in the handler unnoticed.
    ADD_FAILURE() << "no abort";
  } catch (const Failure& f) {
    // An abort carries status 1 and no message, and it leaves before the echo, so the output stays
    // empty.
    EXPECT_EQ(f.status(), 1);
    EXPECT_EQ(f.text(), "");
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_FALSE(win.Exists(kParamWindow));
}

// ---- Output size ----------------------------------------------------------------

TEST_F(FrameFixture, OutputSizePanelRangesSnapAndPreview) {
  const cv::Mat image = Gradient(40, 30);
  const Corners corners = ImageCorners(40, 30);
  settings.inter.panel_method = 0;  // nearest-neighbour previews
  // Differs from the preview method on purpose, so a preview made with the final method would not
  // match the nearest-neighbour warp compared below.
  settings.inter.method = 4;

  settings.outsize.width = 40;
  settings.outsize.height = 30;
  settings.outsize.width_max = 80;
  settings.outsize.height_max = 20;  // below the height: raised to it
  // Width 0 is corrected to 1, since an output needs at least one column. Height becomes the
  // active slider with its drag, so the Down key takes it from 17 to 16.
  win.Drag("Width", 0).Drag("Height", 17).Key(kKeyDown).Enter();
  OutputSizePanel(session, image, corners, settings);
  // The accepted size, as the warp stage reads it.
  const correct::OutputSize size = correct::OutputSizeStage(corners, settings);
  EXPECT_EQ(Made("Width").value, 40);
  EXPECT_EQ(Made("Width").max, 80);
  EXPECT_EQ(Made("Height").max, 30);
  EXPECT_EQ(win.sliders_made()[0].slider, "Width");
  EXPECT_EQ(out.text(), "OutputWidth,1,OutputHeight,16\n");
  EXPECT_EQ(size.width, 1);
  EXPECT_EQ(size.height, 16);
  EXPECT_EQ(win.SliderValue("Width"), 1);  // the slider itself shows 1
  const cv::Mat preview = win.LastImage(kImageWindow);
  EXPECT_EQ(preview.size(), cv::Size(1, 16));
  // The last argument is the interpolation method, 0 as in panel_method, and the empty margins
  // leave the page at exactly 1 x 16.
  EXPECT_TRUE(Same(preview, correct::WarpToFrame(image, corners, cv::Size(1, 16), PixelEdges{},
                                                 cv::Scalar(), 0)));
  // The first pass shows the start size.
  EXPECT_EQ(win.Images(kImageWindow).front().size(), cv::Size(40, 30));
}

// ---- Margin ---------------------------------------------------------------------

TEST_F(FrameFixture, MarginPanelWithoutColour) {
  const cv::Mat image = Gradient(40, 30);
  const Corners corners = ImageCorners(40, 30);
  settings.margin.given = true;
  settings.inter.panel_method = 0;
  settings.margin.amounts = EdgeAmounts{2, 3, 4, 5};
  // The drag makes M_Right the active slider at 9, and the Left key lowers it to 8.
  win.Drag("M_Right", 9).Key(kKeyLeft).Enter();
  MarginPanel(session, image, corners, settings);
  // Reads the margins back through the function the warp uses, which proves the accepted values
  // are stored in a form it resolves to the same pixels.
  const PixelEdges margins = correct::WarpFrameOf(corners, settings).margins;
  EXPECT_EQ(win.sliders_made().size(), 4u);
  // Automatic maxima: 30 * (30 / (29 + 1.5)) = 29.5 -> 29 rows,
  // 40 * (40 / (39 + 1.5)) = 39.5 -> 39 columns.
  EXPECT_EQ(Made("M_Top").max, 29);
  EXPECT_EQ(Made("M_Bottom").max, 29);
  EXPECT_EQ(Made("M_Left").max, 39);
  EXPECT_EQ(Made("M_Right").max, 39);
  EXPECT_EQ(Made("M_Bottom").value, 3);
  EXPECT_EQ(out.text(), "MarginTop,2,MarginBottom,3,MarginLeft,4,MarginRight,8\n");
  EXPECT_EQ(margins, (PixelEdges{2, 3, 4, 8}));
  // 4 + 8 = 12 columns and 2 + 3 = 5 rows are added around the 40 x 30 page.
  EXPECT_EQ(win.LastImage(kImageWindow).size(), cv::Size(40 + 12, 30 + 5));
}

TEST_F(FrameFixture, MarginPanelColourSlidersAndMaxima) {
  const cv::Mat image = Gradient(40, 30);
  const Corners corners = ImageCorners(40, 30);
  settings.margin.given = true;
  // A given colour adds the three BGC sliders after the four margin sliders, and a second echo
  // line.
  settings.margin.color_given = true;
  settings.margin.red = 10;
  settings.margin.green = 20;
  settings.margin.blue = 30;
  settings.margin.vertical_max = 50;
  settings.margin.horizontal_max = 6;
  settings.inter.panel_method = 0;
  settings.margin.amounts = EdgeAmounts{80, 0, 1, 2};
  win.Drag("BGC_G", 200).Enter();
  MarginPanel(session, image, corners, settings);
  ASSERT_EQ(win.sliders_made().size(), 7u);
  EXPECT_EQ(win.sliders_made()[4].slider, "BGC_R");
  EXPECT_EQ(win.sliders_made()[5].slider, "BGC_G");
  EXPECT_EQ(win.sliders_made()[6].slider, "BGC_B");
  EXPECT_EQ(Made("BGC_B").value, 30);
  EXPECT_EQ(Made("BGC_B").max, 255);
  // A margin above the given maximum raises it.
  EXPECT_EQ(Made("M_Top").max, 80);
  // The raise applies per direction: the 80 at the top lifts the vertical maximum of 50, while the
  // left and right margins of 1 and 2 fit within 6 and leave it alone.
  EXPECT_EQ(Made("M_Left").max, 6);
  EXPECT_EQ(out.text(),
            "MarginTop,80,MarginBottom,0,MarginLeft,1,MarginRight,2\n"
            "BGColorR,10,BGColorG,200,BGColorB,30\n");
  EXPECT_EQ(settings.margin.green, 200);
  // The band beyond the photograph takes the background colour (BGR order).
  const cv::Mat preview = win.LastImage(kImageWindow);
  // 40 + 1 + 2 = 43 columns and 30 + 80 + 0 = 110 rows. Pixel (0, 0) therefore lies in the top
  // margin. The sliders and the echo run red, green, blue, but the pixel holds blue first.
  ASSERT_EQ(preview.size(), cv::Size(43, 110));
  EXPECT_EQ(preview.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 200, 10));
}

// ---- Frames past the warp's size cap -----------------------------------------

// A slider that asks for a frame past the cap (2^28 pixels) is put back to
// its last value; the panel goes on and accepts what it showed.
TEST_F(FrameFixture, SliderPastTheFrameCapGoesBackAndThePanelGoesOn) {
  const cv::Mat image = Gradient(40, 30);
  const Corners corners = ImageCorners(40, 30);
  settings.inter.panel_method = 0;

  settings.outsize.width = 40;
  settings.outsize.height = 30;
  settings.outsize.width_max = 100000;
  settings.outsize.height_max = 100000;
  // 20000 x 30 is 600,000 pixels and is accepted. Raising the height to 100000 would ask for
  // 2,000,000,000, above the cap of 268,435,456, so that slider returns to 30 while the width
  // keeps its new value.
  win.Drag("Width", 20000).Drag("Height", 100000).Enter();
  ASSERT_NO_THROW(OutputSizePanel(session, image, corners, settings));
  EXPECT_EQ(out.text(), "OutputWidth,20000,OutputHeight,30\n");
  EXPECT_EQ(win.SliderValue("Height"), 30);
  EXPECT_EQ(win.LastImage(kImageWindow).size(), cv::Size(20000, 30));

  Reset();
  settings.outsize = {};  // the automatic 40 x 30 page again
  settings.margin.given = true;
  settings.margin.vertical_max = 100000;
  settings.margin.horizontal_max = 100000;
  settings.margin.amounts = EdgeAmounts{1, 2, 3, 4};
  // A top margin of 30000 gives 47 x 30032, about 1.4 million pixels, and passes. A left margin of
  // 30000 on top of that gives 30044 x 30032, about 902 million, so left goes back to 3.
  win.Drag("M_Top", 30000).Drag("M_Left", 30000).Enter();
  ASSERT_NO_THROW(MarginPanel(session, image, corners, settings));
  const PixelEdges margins = correct::WarpFrameOf(corners, settings).margins;
  EXPECT_EQ(out.text(), "MarginTop,30000,MarginBottom,2,MarginLeft,3,MarginRight,4\n");
  EXPECT_EQ(margins, (PixelEdges{30000, 2, 3, 4}));
}

// A start value past the cap ends the run as the batch stage would, and the
// panel leaves no parameter window behind.
TEST_F(FrameFixture, StartPastTheFrameCapFailsAndLeavesThePanel) {
  const cv::Mat image = Gradient(40, 30);
  // 100000 x 100000 is 10,000,000,000 pixels. This is the start value, so the panel has no earlier
  // size to return to and has to fail.
  settings.outsize.width = 100000;
  settings.outsize.height = 100000;
  settings.outsize.width_max = 100000;
  settings.outsize.height_max = 100000;
  win.Enter();
  try {
    OutputSizePanel(session, image, ImageCorners(40, 30), settings);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    // Unlike an abort with Escape, this failure carries a message for the user.
    EXPECT_EQ(f.text(), "Error: output image is too large\n");
  }
  EXPECT_FALSE(win.Exists(kParamWindow));
}

}  // namespace
}  // namespace rectilux::tuning
