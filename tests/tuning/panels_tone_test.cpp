// Tone and threshold panels driven by the scripted window layer: sliders,
// clamps, opacity-only reblending, on/off switches, focus order, echo lines.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "common/text_sink.h"
#include "support/scripted_session.h"
#include "tone/tone.h"
#include "tuning/panels.h"
#include "tuning/panels_tone.h"
#include "tuning/scripted_layer.h"

namespace rectilux::tuning {
namespace {

// A small colour page: smooth background in all three channels, dark
// strokes and a little pixel-level texture so that every stage has work.
cv::Mat ColourPage() {
  // The dimensions keep the casts below from wrapping. At the far corner x is 47 and y is 35, so
  // blue is at most 90 + 94 + 6 = 190, green at most 110 + 70 + 4 = 184 and red at most 140 + 47 +
  // 35 + 10 = 232. A larger page would need smaller slopes.
  cv::Mat page(36, 48, CV_8UC3);
  for (int y = 0; y < page.rows; ++y)
    for (int x = 0; x < page.cols; ++x)
      page.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(90 + 2 * x + (x * y) % 7),
                                           static_cast<uchar>(110 + 2 * y + (x + y) % 5),
                                           static_cast<uchar>(140 + x + y + (3 * x) % 11));
  cv::line(page, {5, 10}, {40, 12}, cv::Scalar(30, 35, 40), 2);
  cv::line(page, {8, 25}, {30, 22}, cv::Scalar(60, 20, 50), 1);
  return page;
}

// Single-channel version of the same page, the input for the two threshold panels.
cv::Mat GrayPage() {
  cv::Mat gray;
  cv::cvtColor(ColourPage(), gray, cv::COLOR_BGR2GRAY);
  return gray;
}

// Exact equality. Size and type are compared first because cv::norm raises an error on mismatched
// images; the short circuit turns that into a plain false. NORM_INF is the largest absolute
// difference, so 0 means that no channel of any pixel differs.
bool SameImage(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

using Panel = std::function<void(TuningSession&, cv::Mat&, Settings&)>;

// The entry points as the run driver calls them (library processing steps).
const Panel kAutoContrast = [](TuningSession& s, cv::Mat& w, Settings& st) {
  // The lambda is needed because the panels can also take a ToneSteps argument, as the counting
  // tests below do. Panel has only three parameters, so the call is spelled out here without the
  // steps.
  AutoContrastPanel(s, w, st);
};
const Panel kAdaptiveContrast = [](TuningSession& s, cv::Mat& w, Settings& st) {
  AdaptiveContrastPanel(s, w, st);
};
const Panel kLevels = [](TuningSession& s, cv::Mat& w, Settings& st) { LevelsPanel(s, w, st); };
const Panel kDenoise = [](TuningSession& s, cv::Mat& w, Settings& st) { DenoisePanel(s, w, st); };
const Panel kThreshold = [](TuningSession& s, cv::Mat& w, Settings& st) {
  ThresholdPanel(s, w, st);
};
const Panel kAdaptiveThreshold = [](TuningSession& s, cv::Mat& w, Settings& st) {
  AdaptiveThresholdPanel(s, w, st);
};

// Holds one panel run: a test scripts `win`, fills `settings`, calls Run, then compares `working`,
// `settings` and `out`. The fixture lives for a whole test, so tests that loop over cases must
// reset `win`, `out` and `settings` themselves at the top of each round.
class TonePanelTest : public ::testing::Test, protected ScriptedSession {
 protected:
  // Runs the panel on `image` (kept in `working`) and returns its result.
  void Run(const Panel& panel, const cv::Mat& image) {
    // Two separate deep copies: the panel writes its result into `working`, while `input` must
    // keep the original pixels because expected results are computed from it afterwards.
    input = image.clone();
    working = image.clone();
    panel(session, working, settings);
  }

  struct Slider {
    std::string name;
    int value;
    int max;
  };
  // Slider records in the order the layer reports them, reduced to what the tables compare. The
  // window check sits inside the loop, so a slider placed on another window fails the calling test
  // even if its name and values match.
  std::vector<Slider> SlidersMade() const {
    std::vector<Slider> made;
    for (const auto& s : win.sliders_made()) {
      EXPECT_EQ(s.window, kParamWindow);
      made.push_back({s.slider, s.value, s.max});
    }
    return made;
  }
  // Looks in the log rather than asking whether the window exists, because the panel has closed
  // the parameter window by the time it returns. Only the log can still tell "opened and closed"
  // from "never opened".
  bool ParamWindowCreated() const {
    for (const std::string& line : win.log())
      if (line == std::string("create ") + kParamWindow) return true;
    return false;
  }

  // Goes in as the sliders' starting values and comes back holding the accepted ones, so a test
  // that needs the starting values later has to copy them before Run.
  Settings settings;
  cv::Mat input, working;
};

// The library steps, each wrapped in a call counter.
struct CountedSteps {
  int auto_contrast = 0, adaptive = 0, levels_curve = 0, levels_blend = 0, denoise = 0;
  // The last_* fields hold the arguments of the most recent call only. They show that a clamped
  // slider value reached the processing step, not just the slider and the settings.
  float last_h = 0;
  int last_learn = 0, last_compare = 0, last_tiles = 0;
  double last_clip = 0;

  // The returned steps capture `this`, so this object must outlive them and must not be moved
  // meanwhile. `lib` is a local and is therefore captured by value. Each wrapper passes its
  // arguments on unchanged, so counted runs give the same images as library runs.
  ToneSteps Make() {
    ToneSteps lib = ToneSteps::Library();
    ToneSteps s;
    s.auto_contrast = [this, lib](const cv::Mat& in, float clip) {
      ++auto_contrast;
      return lib.auto_contrast(in, clip);
    };
    s.adaptive_contrast = [this, lib](const cv::Mat& in, int tiles, double clip, int rgb) {
      ++adaptive;
      last_tiles = tiles;
      last_clip = clip;
      return lib.adaptive_contrast(in, tiles, clip, rgb);
    };
    s.levels_curve = [this, lib](const cv::Mat& in, const tone::LevelsParams& v) {
      ++levels_curve;
      return lib.levels_curve(in, v);
    };
    // The blend is a step of its own, apart from levels_curve, so that a test can see an opacity
    // change rerun the blend while the curve count stands still.
    s.levels_blend = [this, lib](const cv::Mat& in, const cv::Mat& curved,
                                 const tone::LevelsParams& v) {
      ++levels_blend;
      return lib.levels_blend(in, curved, v);
    };
    s.denoise = [this, lib](const cv::Mat& in, float h, int learn, int compare, bool colored) {
      ++denoise;
      last_h = h;
      last_learn = learn;
      last_compare = compare;
      return lib.denoise(in, h, learn, compare, colored);
    };
    return s;
  }
};

// ---- Starting sliders, immediate accept: result and echo line -------------

struct AcceptCase {
  const char* label;
  std::function<void(Settings&)> configure;
  Panel panel;
  bool gray;
  // Order matters: the whole vector is compared with the sliders made, so a slider that is
  // missing, extra or out of place fails the case.
  std::vector<std::pair<std::string, std::pair<int, int>>> sliders;  // name, (value, max)
  // The expected result for the stage input and the (unchanged) settings.
  std::function<cv::Mat(const cv::Mat&, const Settings&)> expected;
  std::string echo;
};

// Expected result for a stage that is switched off: the panel hands back its input.
cv::Mat Unchanged(const cv::Mat& in, const Settings&) { return in.clone(); }

TEST_F(TonePanelTest, StartingSlidersResultAndEchoOnImmediateAccept) {
  // Turns a batch stage that edits its image in place into a function returning a new image. The
  // clone is required, because the `in` passed later is the fixture's `input`.
  const auto stage = [](void (*fn)(cv::Mat&, const Settings&)) {
    return [fn](const cv::Mat& in, const Settings& s) {
      cv::Mat m = in.clone();
      fn(m, s);
      return m;
    };
  };
  // Two rules run through the table. A slider holds whole numbers, so a fractional setting gets no
  // slider and keeps its value. A starting value above the slider's configured maximum raises that
  // maximum: the first autoconta case has tile 16 with a limit of 8 and gets a Tile maximum of 16.
  // With a limit of -1, Tile goes up to 512. A colored field of -1 likewise means no Colored
  // slider and no echo entry.
  const std::vector<AcceptCase> cases = {
      {"autocont whole clip",
       [](Settings& s) {
         s.autocont = {true, 10, 60, 1};
       },
       kAutoContrast,
       false,
       {{"On/Off", {1, 1}}, {"Clip", {10, 999}}, {"Opacity", {60, 100}}},
       stage(tone::AutoContrastStage),
       "AutoContrastClip,10,AutoContrastOpacity,60\n"},
      {"autocont fractional clip has no Clip slider",
       [](Settings& s) {
         // 12.5 has no whole slider position, so the Clip slider is left out, yet the value still
         // takes part in the processing and in the echo line.
         s.autocont = {true, 12.5f, 100, 1};
       },
       kAutoContrast,
       false,
       {{"On/Off", {1, 1}}, {"Opacity", {100, 100}}},
       stage(tone::AutoContrastStage),
       "AutoContrastClip,12.5,AutoContrastOpacity,100\n"},
      {"autoconta tile slider raised to t, stage off",
       [](Settings& s) { s.autoconta = {true, 16, 10, 1, 70, 0, 8}; },
       kAdaptiveContrast,
       false,
       {{"On/Off", {0, 1}},
        {"Tile", {16, 16}},
        {"Clip", {10, 2560}},
        {"RGB", {1, 1}},
        {"Opacity", {70, 100}}},
       Unchanged,
       ""},
      {"autoconta fractional clip, automatic tile maximum",
       [](Settings& s) { s.autoconta = {true, 4, 2.5, 0, 100, 1, -1}; },
       kAdaptiveContrast,
       false,
       {{"On/Off", {1, 1}}, {"Tile", {4, 512}}, {"RGB", {0, 1}}, {"Opacity", {100, 100}}},
       stage(tone::AdaptiveContrastStage),
       "AutoContrastAdaptiveTile,4,AutoContrastAdaptiveClip,2.5,AutoContrastAdaptiveRGB,0,"
       "AutoContrastAdaptiveOpacity,100\n"},
      {"levels only",
       [](Settings& s) { s.levels = {true, 150, 10, 240, 80, 90, 80, 1, 0}; },
       kLevels,
       false,
       {{"On/Off Lvs", {1, 1}},
        {"Gamma", {150, 1000}},
        {"Shadow", {10, 255}},
        {"Highlight", {240, 255}},
        {"OpacityL", {90, 100}},
        {"On/Off Sig", {0, 1}},
        {"Sigmoid", {80, 1000}},
        {"OpacityS", {80, 100}}},
       stage(tone::LevelsStage),
       "ContrastGamma,150,ContrastShadow,10,ContrastHighlight,240,OpacityLevels,90\n"},
      {"levels and sigmoid",
       [](Settings& s) { s.levels = {true, 80, 0, 200, 120, 100, 50, 1, 1}; },
       kLevels,
       false,
       {{"On/Off Lvs", {1, 1}},
        {"Gamma", {80, 1000}},
        {"Shadow", {0, 255}},
        {"Highlight", {200, 255}},
        {"OpacityL", {100, 100}},
        {"On/Off Sig", {1, 1}},
        {"Sigmoid", {120, 1000}},
        {"OpacityS", {50, 100}}},
       stage(tone::LevelsStage),
       "ContrastGamma,80,ContrastShadow,0,ContrastHighlight,200,OpacityLevels,100,"
       "ContrastSigmoid,120,OpacitySigmoid,50\n"},
      {"sigmoid only",
       [](Settings& s) { s.levels = {true, 100, 0, 255, 60, 100, 70, 0, 1}; },
       kLevels,
       false,
       {{"On/Off Lvs", {0, 1}},
        {"Gamma", {100, 1000}},
        {"Shadow", {0, 255}},
        {"Highlight", {255, 255}},
        {"OpacityL", {100, 100}},
        {"On/Off Sig", {1, 1}},
        {"Sigmoid", {60, 1000}},
        {"OpacityS", {70, 100}}},
       stage(tone::LevelsStage),
       "ContrastSigmoid,60,OpacitySigmoid,70\n"},
      {"nlmeans without colored field",
       [](Settings& s) { s.nlmeans = {true, 15, 7, 3, -1, 100, 1}; },
       kDenoise,
       false,
       {{"On/Off", {1, 1}},
        {"Spatial", {15, 250}},
        {"Learn", {7, 21}},
        {"Compare", {3, 7}},
        {"Opacity", {100, 100}}},
       stage(tone::DenoiseStage),
       "NLMeansSpatial,15,NLMeansLearn,7,NLMeansCompare,3,NLMeansOpacity,100\n"},
      {"nlmeans fractional strength, colored field 0",
       [](Settings& s) { s.nlmeans = {true, 12.5f, 9, 5, 0, 40, 1}; },
       kDenoise,
       false,
       {{"On/Off", {1, 1}},
        {"Learn", {9, 21}},
        {"Compare", {5, 7}},
        {"Colored", {0, 1}},
        {"Opacity", {40, 100}}},
       stage(tone::DenoiseStage),
       "NLMeansSpatial,12.5,NLMeansLearn,9,NLMeansCompare,5,NLMeansColored,0,NLMeansOpacity,40\n"},
      {"bin whole level",
       [](Settings& s) {
         s.bin = {true, 128};
       },
       kThreshold,
       true,
       {{"Bin_t", {128, 256}}},
       [](const cv::Mat& in, const Settings&) { return tone::Threshold(in, 128); },
       "Bin,128\n"},
      {"bin Otsu",
       [](Settings& s) {
         // 256 lies one above the largest 8-bit level, which is why the slider runs to 256 and not
         // 255: its top position selects Otsu's method.
         s.bin = {true, 256};
       },
       kThreshold,
       true,
       {{"Bin_t", {256, 256}}},
       [](const cv::Mat& in, const Settings&) { return tone::Threshold(in, 256); },
       "Bin,256\n"},
      {"bin fractional level: no parameter window",
       [](Settings& s) {
         // The level is this panel's only slider. With a fractional level nothing is left to
         // adjust, so no parameter window opens, but the image is still shown and Enter still
         // accepts.
         s.bin = {true, 127.5};
       },
       kThreshold,
       true,
       {},
       [](const cv::Mat& in, const Settings&) { return tone::Threshold(in, 127.5); },
       "Bin,127.5\n"},
      {"binadp: not inverted, unlike the batch stage",
       [](Settings& s) {
         // The fields after the flag are block, C and the maximum of the Block slider.
         s.binadp = {true, 15, 8, 999};
       },
       kAdaptiveThreshold,
       true,
       {{"Block", {15, 999}}, {"C", {8, 255}}},
       [](const cv::Mat& in, const Settings&) {
         // The last argument selects inverted output, which is what the batch stage gives. The
         // panel shows the opposite polarity, so the expected image is flipped back: 255 - 0 = 255
         // and 255 - 255 = 0.
         cv::Mat batch = tone::AdaptiveThreshold(in, 15, 8, true);
         return cv::Mat(255 - batch);
       },
       "BinaryAdaptiveBlock,15,BinaryAdaptiveC,8\n"},
      {"binadp block above its slider maximum, fractional C",
       [](Settings& s) {
         // Block 11 is above the configured maximum of 9, so the slider is made with a maximum of
         // 11. C is 2.5 and gets no slider.
         s.binadp = {true, 11, 2.5, 9};
       },
       kAdaptiveThreshold,
       true,
       {{"Block", {11, 11}}},
       [](const cv::Mat& in, const Settings&) {
         return tone::AdaptiveThreshold(in, 11, 2.5, false);
       },
       "BinaryAdaptiveBlock,11,BinaryAdaptiveC,2.5\n"},
  };

  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new layer drops the previous case's script, log, sliders and images; without it the checks
    // below would also see what earlier cases left behind.
    win = ScriptedLayer();
    out.clear();
    settings = Settings();
    c.configure(settings);
    // Copied before the run because the panel stores accepted values in `settings`. The expected
    // image must come from the configured values, not from whatever the panel wrote back.
    const Settings before = settings;
    // An ignored letter first: it must not accept.
    win.Key('x').Enter();
    Run(c.panel, c.gray ? GrayPage() : ColourPage());

    // An empty queue proves that Enter was read. Had 'x' accepted the panel, Enter would still be
    // waiting here.
    EXPECT_EQ(win.pending(), 0u);
    std::vector<std::pair<std::string, std::pair<int, int>>> made;
    for (const Slider& s : SlidersMade()) made.push_back({s.name, {s.value, s.max}});
    EXPECT_EQ(made, c.sliders);
    // The parameter window must be created exactly when there is at least one slider to put in it.
    EXPECT_EQ(ParamWindowCreated(), !c.sliders.empty());
    // On return the parameter window is closed, while the image window stays open with the
    // accepted result.
    EXPECT_FALSE(win.Exists(kParamWindow));
    EXPECT_TRUE(win.Exists(kImageWindow));
    EXPECT_TRUE(SameImage(working, c.expected(input, before)));
    EXPECT_TRUE(SameImage(win.LastImage(kImageWindow), working));
    EXPECT_EQ(out.text(), c.echo);
  }
}

// ---- Clamps and snapping --------------------------------------------------

TEST_F(TonePanelTest, AdaptiveContrastTileAndClipBelowOneSnapToOne) {
  // Tile starts at 8 and Clip at 20. Both are dragged to 0 within one poll, so a single pass has
  // to correct the two of them together.
  settings.autoconta = {true, 8, 20, 0, 100, 1, -1};
  CountedSteps counted;
  win.Poll({ScriptAction::Drag("Tile", 0), ScriptAction::Drag("Clip", 0)}).Enter();
  // `counted` is captured by reference and outlives Run, as the steps built by Make point back
  // into it.
  Run([&](TuningSession& s, cv::Mat& w,
          Settings& st) { AdaptiveContrastPanel(s, w, st, counted.Make()); },
      ColourPage());
  // The corrected 1 must show up in three places: on the slider itself, in the arguments of the
  // processing step and in the stored settings.
  EXPECT_EQ(win.SliderValue("Tile"), 1);
  EXPECT_EQ(win.SliderValue("Clip"), 1);
  EXPECT_EQ(counted.last_tiles, 1);
  EXPECT_EQ(counted.last_clip, 1.0);
  EXPECT_EQ(settings.autoconta.tile, 1);
  EXPECT_EQ(settings.autoconta.clip, 1.0);
  // The batch stage, run on the stored settings, has to reproduce the panel's image. This ties the
  // written settings to the picture that was accepted.
  cv::Mat expected = input.clone();
  tone::AdaptiveContrastStage(expected, settings);
  EXPECT_TRUE(SameImage(working, expected));
  EXPECT_EQ(out.text(),
            "AutoContrastAdaptiveTile,1,AutoContrastAdaptiveClip,1,AutoContrastAdaptiveRGB,0,"
            "AutoContrastAdaptiveOpacity,100\n");
}

// The rules checked are spatial at least 2, learn at least 3, compare at least 2, and learn
// strictly greater than compare. The slider that moved wins and pushes the other: from 7 and 3,
// compare dragged to 7 pushes learn to 8. If both move, learn wins: learn 4 with compare 6 ends as
// 4 and 3.
TEST_F(TonePanelTest, DenoiseClampsAndLearnComparePushEachOther) {
  struct Case {
    const char* label;
    int learn, compare;  // start values
    std::vector<ScriptAction> drags;
    int spatial_after, learn_after, compare_after;
  };
  const std::vector<Case> cases = {
      {"learn down onto compare pushes compare down",
       7,
       3,
       {ScriptAction::Drag("Learn", 3)},
       15,
       3,
       2},
      {"compare up onto learn pushes learn up", 7, 3, {ScriptAction::Drag("Compare", 7)}, 15, 8, 7},
      {"learn 0 becomes 3, then pushes compare", 7, 3, {ScriptAction::Drag("Learn", 0)}, 15, 3, 2},
      {"compare 0 becomes 2", 7, 3, {ScriptAction::Drag("Compare", 0)}, 15, 7, 2},
      {"spatial 0 becomes 2", 7, 3, {ScriptAction::Drag("Spatial", 0)}, 2, 7, 3},
      {"both moved: learn down and compare up",
       9,
       3,
       {ScriptAction::Drag("Learn", 4), ScriptAction::Drag("Compare", 6)},
       15,
       4,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    win = ScriptedLayer();
    out.clear();
    settings = Settings();
    // Colored is -1 here, so the echo line expected below has no NLMeansColored entry.
    settings.nlmeans = {true, 15, c.learn, c.compare, -1, 100, 1};
    CountedSteps counted;
    win.Poll(c.drags).Enter();
    Run([&](TuningSession& s, cv::Mat& w, Settings& st) { DenoisePanel(s, w, st, counted.Make()); },
        ColourPage());
    EXPECT_EQ(win.SliderValue("Spatial"), c.spatial_after);
    EXPECT_EQ(win.SliderValue("Learn"), c.learn_after);
    EXPECT_EQ(win.SliderValue("Compare"), c.compare_after);
    // One pass for the starting values and one for the drags. Moving sliders to their corrected
    // positions must not count as another change, or denoising would run a third time.
    EXPECT_EQ(counted.denoise, 2);
    // Comparing floats exactly is fine here, as small whole numbers have an exact float form.
    EXPECT_EQ(counted.last_h, static_cast<float>(c.spatial_after));
    EXPECT_EQ(counted.last_learn, c.learn_after);
    EXPECT_EQ(counted.last_compare, c.compare_after);
    EXPECT_EQ(settings.nlmeans.spatial, static_cast<float>(c.spatial_after));
    EXPECT_EQ(settings.nlmeans.learn, c.learn_after);
    EXPECT_EQ(settings.nlmeans.compare, c.compare_after);
    EXPECT_EQ(out.text(), "NLMeansSpatial," + std::to_string(c.spatial_after) + ",NLMeansLearn," +
                              std::to_string(c.learn_after) + ",NLMeansCompare," +
                              std::to_string(c.compare_after) + ",NLMeansOpacity,100\n");
  }
}

// An even block size is moved one further in the direction of travel, so a slider can't get stuck.
// From 15, a drag to 20 gives 21 and a drag to 10 gives 9, while 0 and 2 end at the minimum of 3.
// In the last case Up, Right and Left go 15, 17, 19, 17, which also shows Right acting as Up and
// Left as Down.
TEST_F(TonePanelTest, AdaptiveThresholdBlockStaysOddAndAtLeastThree) {
  struct Case {
    const char* label;
    std::vector<int> keys;  // polls: an arrow key, or else a drag target
    int block_after;
  };
  const std::vector<Case> cases = {
      {"dragged up to an even size goes one further", {20}, 21},
      {"dragged down to an even size goes one further", {10}, 9},
      {"dragged to 0 becomes 3", {0}, 3},
      {"dragged to 2 becomes 3", {2}, 3},
      {"arrow up moves by 2", {kKeyUp}, 17},
      {"arrow down moves by 2", {kKeyDown}, 13},
      {"arrows up, up, down", {kKeyUp, kKeyRight, kKeyLeft}, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    win = ScriptedLayer();
    out.clear();
    settings = Settings();
    settings.binadp = {true, 15, 2.5, 999};  // fractional C: Block is the only slider
    // Key codes and drag targets share one list, so a new case must not use a drag target that
    // equals one of the four arrow codes.
    for (int k : c.keys) {
      if (k == kKeyUp || k == kKeyDown || k == kKeyLeft || k == kKeyRight)
        win.Key(k);
      else
        win.Drag("Block", k);
      win.Idle();  // one pass to apply the change before the next poll
    }
    win.Enter();
    Run(kAdaptiveThreshold, GrayPage());
    EXPECT_EQ(win.SliderValue("Block"), c.block_after);
    EXPECT_EQ(settings.binadp.block, c.block_after);
    EXPECT_TRUE(SameImage(working, tone::AdaptiveThreshold(input, c.block_after, 2.5, false)));
    EXPECT_EQ(out.text(),
              "BinaryAdaptiveBlock," + std::to_string(c.block_after) + ",BinaryAdaptiveC,2.5\n");
  }
}

// A whole-number C gets its own slider. Unlike Block, it has no odd-only rule: the even value 20
// is kept as it is.
TEST_F(TonePanelTest, AdaptiveThresholdTakesCFromItsSlider) {
  settings.binadp = {true, 15, 8, 999};
  win.Drag("C", 20).Enter();
  Run(kAdaptiveThreshold, GrayPage());
  EXPECT_EQ(settings.binadp.c, 20.0);
  EXPECT_TRUE(SameImage(working, tone::AdaptiveThreshold(input, 15, 20, false)));
  EXPECT_EQ(out.text(), "BinaryAdaptiveBlock,15,BinaryAdaptiveC,20\n");
}

TEST_F(TonePanelTest, ThresholdSliderSelectsLevelAndOtsu) {
  settings.bin = {true, 100};
  win.Drag("Bin_t", 256).Idle().Enter();
  Run(kThreshold, GrayPage());
  EXPECT_EQ(settings.bin.threshold, 256.0);
  EXPECT_TRUE(SameImage(working, tone::Threshold(input, 256)));
  EXPECT_EQ(out.text(), "Bin,256\n");

  // `settings` is deliberately left as it was, so this second run starts from the stored 256 and
  // drags down to 0. Level 0 is a valid choice and is not raised to 1.
  win = ScriptedLayer();
  out.clear();
  win.Drag("Bin_t", 0).Enter();
  Run(kThreshold, GrayPage());
  EXPECT_TRUE(SameImage(working, tone::Threshold(input, 0)));
  EXPECT_EQ(out.text(), "Bin,0\n");
}

// ---- Opacity-only reblending ----------------------------------------------

TEST_F(TonePanelTest, OpacityAloneReblendsWithoutReprocessing) {
  struct Case {
    const char* label;
    std::function<void(Settings&)> configure;
    // Takes the steps as a fourth argument, which Panel lacks, so that the counting steps can be
    // handed in.
    std::function<void(TuningSession&, cv::Mat&, Settings&, const ToneSteps&)> panel;
    // Pointer to member: names which counter belongs to the stage, to be read from the
    // CountedSteps object that the loop makes for each case.
    int CountedSteps::*counter;
    void (*stage)(cv::Mat&, const Settings&);
    std::string echo;
  };
  const std::vector<Case> cases = {
      {"autocont",
       [](Settings& s) {
         s.autocont = {true, 10, 100, 1};
       },
       [](TuningSession& s, cv::Mat& w, Settings& st, const ToneSteps& t) {
         AutoContrastPanel(s, w, st, t);
       },
       &CountedSteps::auto_contrast, tone::AutoContrastStage,
       "AutoContrastClip,10,AutoContrastOpacity,35\n"},
      {"autoconta", [](Settings& s) { s.autoconta = {true, 4, 30, 0, 100, 1, -1}; },
       [](TuningSession& s, cv::Mat& w, Settings& st, const ToneSteps& t) {
         AdaptiveContrastPanel(s, w, st, t);
       },
       &CountedSteps::adaptive, tone::AdaptiveContrastStage,
       "AutoContrastAdaptiveTile,4,AutoContrastAdaptiveClip,30,AutoContrastAdaptiveRGB,0,"
       "AutoContrastAdaptiveOpacity,35\n"},
      {"nlmeans", [](Settings& s) { s.nlmeans = {true, 20, 7, 3, 1, 100, 1}; },
       [](TuningSession& s, cv::Mat& w, Settings& st, const ToneSteps& t) {
         DenoisePanel(s, w, st, t);
       },
       &CountedSteps::denoise, tone::DenoiseStage,
       "NLMeansSpatial,20,NLMeansLearn,7,NLMeansCompare,3,NLMeansColored,1,NLMeansOpacity,35\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    win = ScriptedLayer();
    out.clear();
    settings = Settings();
    c.configure(settings);
    CountedSteps counted;
    // Two drags in separate polls, so the image is blended three times, at opacity 100, 60 and 35.
    win.Drag("Opacity", 60).Drag("Opacity", 35).Enter();
    Run([&](TuningSession& s, cv::Mat& w, Settings& st) { c.panel(s, w, st, counted.Make()); },
        ColourPage());
    EXPECT_EQ(counted.*c.counter, 1);  // the first pass only
    // Each of the three passes shows an image, although only the first one did any processing.
    EXPECT_EQ(win.Images(kImageWindow).size(), 3u);
    cv::Mat expected = input.clone();
    // A full run at the final opacity of 35 must match. It would not if the panel blended the 35
    // onto the picture already blended at 60 instead of going back to the kept full-strength
    // result.
    c.stage(expected, settings);
    EXPECT_TRUE(SameImage(working, expected));
    EXPECT_EQ(out.text(), c.echo);
  }
}

// Levels has two opacities, one ahead of the sigmoid and one belonging to it. Changing either must
// reuse the kept curve result, but a new OpacityL still alters what the sigmoid receives.
TEST_F(TonePanelTest, LevelsOpacitiesReuseTheKeptLevelsResult) {
  settings.levels = {true, 150, 20, 230, 100, 100, 100, 1, 1};
  CountedSteps counted;
  win.Drag("OpacityL", 40).Drag("OpacityS", 70).Drag("Gamma", 90).Enter();
  Run([&](TuningSession& s, cv::Mat& w, Settings& st) { LevelsPanel(s, w, st, counted.Make()); },
      ColourPage());
  // Passes: first, OpacityL, OpacityS, Gamma. Only the first and the gamma
  // change apply the levels curve; the blends and the sigmoid run on every pass.
  EXPECT_EQ(counted.levels_curve, 2);
  EXPECT_EQ(counted.levels_blend, 4);
  const std::vector<cv::Mat> shown = win.Images(kImageWindow);
  ASSERT_EQ(shown.size(), 4u);
  // `settings` now holds the final values: gamma 90, OpacityL 40 and OpacityS 70. Putting gamma
  // back to 150 and the sigmoid opacity back to 100 gives the state after the first drag, which is
  // the image shown[1]. Setting the sigmoid opacity to 70 then gives shown[2].
  Settings check = settings;
  check.levels.gamma = 150;
  check.levels.opacity_sigmoid = 100;
  EXPECT_TRUE(SameImage(shown[1], tone::Levels(input, check.levels)));
  check.levels.opacity_sigmoid = 70;
  EXPECT_TRUE(SameImage(shown[2], tone::Levels(input, check.levels)));
  EXPECT_TRUE(SameImage(working, tone::Levels(input, settings.levels)));
  EXPECT_EQ(out.text(),
            "ContrastGamma,90,ContrastShadow,20,ContrastHighlight,230,OpacityLevels,40,"
            "ContrastSigmoid,100,OpacitySigmoid,70\n");
}

// ---- On/Off switches --------------------------------------------------------

TEST_F(TonePanelTest, SwitchedOffStageGivesItsInputAndNoEcho) {
  struct Case {
    const char* label;
    std::function<void(Settings&)> configure;
    Panel panel;
    std::vector<const char*> switches;
    // For levels the two flags are added up, so the sum is 0 only when both halves are stored as
    // off.
    std::function<int(const Settings&)> stored_on;
  };
  const std::vector<Case> cases = {
      {"autocont",
       [](Settings& s) {
         s.autocont = {true, 10, 100, 1};
       },
       kAutoContrast,
       {"On/Off"},
       [](const Settings& s) { return s.autocont.on; }},
      {"autoconta",
       [](Settings& s) { s.autoconta = {true, 4, 30, 0, 100, 1, -1}; },
       kAdaptiveContrast,
       {"On/Off"},
       [](const Settings& s) { return s.autoconta.on; }},
      {"nlmeans",
       [](Settings& s) { s.nlmeans = {true, 15, 7, 3, -1, 100, 1}; },
       kDenoise,
       {"On/Off"},
       [](const Settings& s) { return s.nlmeans.on; }},
      {"levels and sigmoid",
       [](Settings& s) { s.levels = {true, 150, 20, 230, 100, 100, 100, 1, 1}; },
       kLevels,
       {"On/Off Lvs", "On/Off Sig"},
       [](const Settings& s) { return s.levels.levels_on + s.levels.sigmoid_on; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    win = ScriptedLayer();
    out.clear();
    settings = Settings();
    c.configure(settings);
    // The switches go into one poll, so the levels panel turns off both halves in the same pass.
    std::vector<ScriptAction> drags;
    for (const char* name : c.switches) drags.push_back(ScriptAction::Drag(name, 0));
    win.Poll(drags).Enter();
    Run(c.panel, ColourPage());
    EXPECT_TRUE(SameImage(working, input));
    EXPECT_FALSE(SameImage(win.Images(kImageWindow).front(), input));  // it was on at first
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(c.stored_on(settings), 0);
  }
}

// The passes are on at opacity 100, off, opacity 50 while off, and on again. The stage runs in the
// first and the last, hence a count of 2: switching back on processes afresh and picks up the
// opacity that was moved in the meantime.
TEST_F(TonePanelTest, OffThenOnAgainReprocessesWithTheCurrentValues) {
  settings.autocont = {true, 10, 100, 1};
  CountedSteps counted;
  win.Drag("On/Off", 0).Drag("Opacity", 50).Drag("On/Off", 1).Enter();
  Run([&](TuningSession& s, cv::Mat& w,
          Settings& st) { AutoContrastPanel(s, w, st, counted.Make()); },
      ColourPage());
  EXPECT_EQ(counted.auto_contrast, 2);
  const std::vector<cv::Mat> shown = win.Images(kImageWindow);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_TRUE(SameImage(shown[2], input));  // opacity moved while off: still the input
  cv::Mat expected = input.clone();
  tone::AutoContrastStage(expected, settings);
  EXPECT_TRUE(SameImage(working, expected));
  EXPECT_EQ(out.text(), "AutoContrastClip,10,AutoContrastOpacity,50\n");
}

// ---- Focus order ------------------------------------------------------------

TEST_F(TonePanelTest, LevelsFocusComparesOpacitiesLast) {
  // OpacityL is created before the sigmoid sliders but compared after them,
  // so it takes the focus when both move in one poll.
  settings.levels = {true, 100, 0, 255, 120, 100, 100, 1, 1};
  // Arrow keys move the slider that has the focus. Dragging Sigmoid on its own in the middle takes
  // the focus away from OpacityL, so the next poll has to win it back, this time against the
  // sigmoid switch.
  win.Poll({ScriptAction::Drag("OpacityL", 60), ScriptAction::Drag("Sigmoid", 50)})
      .Key(kKeyUp)  // OpacityL 61
      .Drag("Sigmoid", 40)
      .Poll({ScriptAction::Drag("On/Off Sig", 0), ScriptAction::Drag("OpacityL", 30)})
      .Key(kKeyDown)  // OpacityL 29
      .Enter();
  Run(kLevels, ColourPage());
  // 29 is the dragged 30 less one Down step, so the key went to OpacityL although On/Off Sig moved
  // in the same poll.
  EXPECT_EQ(win.SliderValue("OpacityL"), 29);
  EXPECT_EQ(win.SliderValue("Sigmoid"), 40);
  EXPECT_EQ(win.SliderValue("On/Off Sig"), 0);
  EXPECT_EQ(settings.levels.opacity_levels, 29);
  EXPECT_TRUE(SameImage(working, tone::Levels(input, settings.levels)));
  // Sigmoid ends switched off, so its two entries are missing from the echo even though its slider
  // was moved.
  EXPECT_EQ(out.text(),
            "ContrastGamma,100,ContrastShadow,0,ContrastHighlight,255,OpacityLevels,29\n");
}

// ---- Abort --------------------------------------------------------------------

TEST_F(TonePanelTest, EscapeAbortsWithoutEchoAndLeavesSettings) {
  settings.autocont = {true, 10, 100, 1};
  // The drag is read in a poll before Escape, so the panel has a changed clip value in hand when
  // it is aborted.
  win.Drag("Clip", 50).Escape();
  // The images are set up here rather than through Run, which leaves the panel call as the only
  // statement that may throw below.
  input = ColourPage();
  working = input.clone();
  EXPECT_THROW(AutoContrastPanel(session, working, settings), Failure);
  EXPECT_EQ(out.text(), "");
  // Still the starting 10 and not the dragged 50: slider values reach `settings` only when the
  // panel is accepted.
  EXPECT_EQ(settings.autocont.clip, 10.0f);
  // The caller's image is untouched as well, so results shown during tuning are not written to it
  // before acceptance.
  EXPECT_TRUE(SameImage(working, input));
  // The parameter window has to be closed on the exception path too, not only after a normal
  // return.
  EXPECT_FALSE(win.Exists(kParamWindow));
}

}  // namespace
}  // namespace rectilux::tuning
