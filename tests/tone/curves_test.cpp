// Levels and sigmoid tables at the entries whose exact double arithmetic
// matters, and the levels stage with its switches and opacities.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "tone/tone.h"

namespace rectilux::tone {
namespace {

// Pins the 256-entry lookup tables to fixed byte values, then checks the levels stage built on
// them against results computed step by step. The table tests read single entries and whole
// tables. The stage tests push a seeded random image through Levels and compare it pixel for pixel
// with ApplyLevels, ApplySigmoid and cv::addWeighted run in sequence. RandomImage fills from a
// fixed seed with the upper bound 256 excluded, so levels run from 0 to 255 and repeat on each
// run.
cv::Mat RandomImage(int width, int height, int rng_state) {
  cv::Mat image(height, width, CV_8UC3);
  cv::RNG rng(rng_state);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

// Size and type are compared first because cv::norm raises an error on matrices that differ in
// either; the short circuit turns such a mismatch into a plain false.
bool SameImage(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(ToneTables, EntriesAtTheEdges) {
  struct Case {
    std::string name;
    cv::Mat table;
    int index;
    int expected;
  };
  // The expected values show where fractions are cut. Gamma 2 at 64 gives 255 * sqrt(64 / 255) =
  // 127.7, stored as 127. Shadow 50 at 100 gives 50 * 255 / 205 = 62.2, stored as 62. The sigmoid
  // is centred on entry 127, so even the steepest curve keeps 128 there and jumps to 255 one entry
  // later.
  const Case cases[] = {
      {"gamma 2", GammaTable(2.0), 64, 127},
      {"gamma 2", GammaTable(2.0), 128, 180},
      {"gamma 0.5", GammaTable(0.5), 128, 64},
      {"gamma 0", GammaTable(0.0), 0, 0},
      {"gamma 0", GammaTable(0.0), 254, 0},
      {"gamma 0", GammaTable(0.0), 255, 255},
      {"shadow 50", ShadowTable(50), 0, 0},
      {"shadow 50", ShadowTable(50), 50, 0},
      {"shadow 50", ShadowTable(50), 100, 62},
      {"shadow 50", ShadowTable(50), 255, 255},
      {"shadow 13", ShadowTable(13), 255, 254},      // product just below 255
      {"highlight 200", HighlightTable(200), 0, 1},  // product just below 255
      {"highlight 200", HighlightTable(200), 100, 128},
      {"highlight 200", HighlightTable(200), 199, 254},
      {"highlight 200", HighlightTable(200), 200, 255},
      {"highlight 200", HighlightTable(200), 255, 255},
      {"sigmoid 12", SigmoidTable(12.0), 0, 0},
      {"sigmoid 12", SigmoidTable(12.0), 64, 12},
      {"sigmoid 12", SigmoidTable(12.0), 127, 128},
      {"sigmoid 12", SigmoidTable(12.0), 128, 130},
      {"sigmoid 12", SigmoidTable(12.0), 191, 243},
      {"sigmoid 12", SigmoidTable(12.0), 255, 255},
      {"sigmoid 1e9", SigmoidTable(1e9), 0, 0},
      {"sigmoid 1e9", SigmoidTable(1e9), 127, 128},
      {"sigmoid 1e9", SigmoidTable(1e9), 128, 255},
  };
  for (const Case& c : cases) {
    // These are fatal checks because at<uchar> on a table of another size or type could read the
    // wrong memory.
    ASSERT_EQ(c.table.size(), cv::Size(256, 1));
    ASSERT_EQ(c.table.type(), CV_8UC1);
    EXPECT_EQ(c.table.at<uchar>(c.index), c.expected) << c.name << " entry " << c.index;
  }
}

TEST(ToneTables, WholeTables) {
  const cv::Mat identity = GammaTable(1.0);
  const cv::Mat sigmoid_flat = SigmoidTable(0.0);
  const cv::Mat black = ShadowTable(255);
  const cv::Mat white = HighlightTable(0);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(identity.at<uchar>(i), i);
    EXPECT_EQ(sigmoid_flat.at<uchar>(i), 128);
    EXPECT_EQ(black.at<uchar>(i), 0);
    EXPECT_EQ(white.at<uchar>(i), 255);
  }
  // The composed levels table is gamma, then shadow, then highlight.
  const cv::Mat composed = LevelsTable(0.8, 20, 230);
  const cv::Mat g = GammaTable(0.8), s = ShadowTable(20), h = HighlightTable(230);
  // Each step hands a whole byte to the next table, so composing with unrounded values in between
  // could give different entries.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(composed.at<uchar>(i), h.at<uchar>(s.at<uchar>(g.at<uchar>(i)))) << i;
  }
}

// Takes the settings in their integer units: gamma in hundredths (160 is 1.6), sigmoid strength in
// tenths (85 is 8.5) and opacities in percent.
decltype(Settings::levels) LevelsValues(int g, int s, int h, int k, int pl, int ps, int lon,
                                        int son) {
  decltype(Settings::levels) v;
  v.given = true;
  v.gamma = g;
  v.shadow = s;
  v.highlight = h;
  v.sigmoid = k;
  v.opacity_levels = pl;
  v.opacity_sigmoid = ps;
  v.levels_on = lon;
  v.sigmoid_on = son;
  return v;
}

TEST(Levels, SwitchesOpacitiesAndKnownResults) {
  const cv::Mat input = RandomImage(31, 17, 5);
  // 100,0,255 with three fields: exactly unchanged.
  EXPECT_TRUE(SameImage(Levels(input, LevelsValues(100, 0, 255, 120, 100, 100, 1, 0)), input));
  // k = 0 at full sigmoid opacity: flat 128.
  const cv::Mat flat = Levels(input, LevelsValues(100, 0, 255, 0, 100, 100, 1, 1));
  EXPECT_TRUE(SameImage(flat, cv::Mat(input.size(), CV_8UC3, cv::Scalar::all(128))));
  // s = 255: black; h = 0: white.
  EXPECT_EQ(
      cv::countNonZero(Levels(input, LevelsValues(100, 255, 255, 0, 100, 100, 1, 0)).reshape(1)),
      0);
  EXPECT_TRUE(SameImage(Levels(input, LevelsValues(100, 0, 0, 0, 100, 100, 1, 0)),
                        cv::Mat(input.size(), CV_8UC3, cv::Scalar::all(255))));

  cv::Mat sigmoid_of_input;
  ApplySigmoid(input, sigmoid_of_input, 12.0);
  // Levels at opacity 0, or switched off: the sigmoid sees the plain input.
  EXPECT_TRUE(
      SameImage(Levels(input, LevelsValues(300, 40, 200, 120, 0, 100, 1, 1)), sigmoid_of_input));
  // Gamma 300 with bounds 40 and 200 changes the picture strongly, so a switch that failed to
  // disable the levels would show up here.
  EXPECT_TRUE(
      SameImage(Levels(input, LevelsValues(300, 40, 200, 120, 100, 100, 0, 1)), sigmoid_of_input));
  // Both off: the input.
  EXPECT_TRUE(SameImage(Levels(input, LevelsValues(300, 40, 200, 120, 100, 100, 0, 0)), input));
}

TEST(Levels, StepsAndBlendsInOrder) {
  // Full opacities (one composed table) and partial opacities (two blends)
  // both equal the step-by-step definition.
  const cv::Mat input = RandomImage(40, 30, 11);
  for (const auto& [pl, ps] :
       {std::pair{100, 100}, std::pair{30, 100}, std::pair{100, 45}, std::pair{70, 20}}) {
    cv::Mat curved, a, sig;
    ApplyLevels(input, curved, 1.6, 12, 240);
    // The first blend is rounded to bytes before the sigmoid reads it; at 100 percent the weights
    // are 1 and 0 and it returns the curve unchanged.
    cv::addWeighted(curved, pl * 0.01, input, 1 - pl * 0.01, 0, a);
    ApplySigmoid(a, sig, 8.5);
    cv::Mat expected;
    // The sigmoid is mixed with its own input, the blended levels result, and not with the
    // original image.
    cv::addWeighted(sig, ps * 0.01, a, 1 - ps * 0.01, 0, expected);
    const cv::Mat got = Levels(input, LevelsValues(160, 12, 240, 85, pl, ps, 1, 1));
    EXPECT_TRUE(SameImage(got, expected)) << pl << "," << ps;
  }

  // The stage's two public steps in sequence (as a panel calls them) give
  // the whole stage for every switch setting.
  for (const auto& [lon, son] :
       {std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 1}, std::pair{0, 0}}) {
    const auto values = LevelsValues(160, 12, 240, 85, 100, 100, lon, son);
    // The second step gets the original as well as the curve, since with levels off the sigmoid
    // has to work from the original.
    EXPECT_TRUE(SameImage(BlendLevelsAndSigmoid(input, LevelsCurve(input, values), values),
                          Levels(input, values)))
        << lon << "," << son;
  }

  Settings settings;
  settings.levels = LevelsValues(160, 12, 240, 85, 70, 20, 1, 1);
  // The stage writes into its argument, and a plain cv::Mat copy would share pixels with input and
  // spoil the comparison below.
  cv::Mat working = input.clone();
  LevelsStage(working, settings);
  EXPECT_TRUE(SameImage(working, Levels(input, settings.levels)));
}

}  // namespace
}  // namespace rectilux::tone
