// Levels (gamma, shadow, highlight) and sigmoid tone curves as lookup tables.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tone/sole_owner.h"
#include "tone/tone.h"

namespace rectilux::tone {

namespace {

constexpr int kLevels = 256;

// A product of a clipped difference and a factor; an infinite factor (a
// shadow of 255 or a highlight of 0) only ever meets a zero difference,
// and that product counts as 0.
double Stretch(double difference, double factor) {
  return difference == 0.0 ? 0.0 : difference * factor;
}

cv::Mat Table() { return cv::Mat(1, kLevels, CV_8UC1); }

}  // namespace

cv::Mat GammaTable(double gamma) {
  const double exponent = gamma == 0.0 ? std::numeric_limits<double>::infinity() : 1.0 / gamma;
  cv::Mat table = Table();
  for (int i = 0; i < kLevels; ++i) {
    const double v = std::pow(i / 255.0, exponent) * 255.0;
    table.at<uchar>(i) = static_cast<uchar>(std::clamp(static_cast<int>(v), 0, 255));
  }
  return table;
}

cv::Mat ShadowTable(int shadow) {
  const double factor =
      shadow == 255 ? std::numeric_limits<double>::infinity() : 255.0 / (255.0 - shadow);
  cv::Mat table = Table();
  for (int i = 0; i < kLevels; ++i) {
    const double v = Stretch(std::max(i - shadow, 0), factor);
    table.at<uchar>(i) = static_cast<uchar>(std::min(255, static_cast<int>(std::min(v, 255.0))));
  }
  return table;
}

cv::Mat HighlightTable(int highlight) {
  const double factor =
      highlight == 0 ? std::numeric_limits<double>::infinity() : 255.0 / highlight;
  cv::Mat table = Table();
  for (int i = 0; i < kLevels; ++i) {
    const double v = Stretch(std::max(highlight - i, 0), factor);
    table.at<uchar>(i) =
        static_cast<uchar>(255 - std::min(255, static_cast<int>(std::min(v, 255.0))));
  }
  return table;
}

cv::Mat SigmoidTable(double kappa) {
  cv::Mat table = Table();
  for (int i = 0; i < kLevels; ++i) {
    const double e = std::exp((i - 127) * kappa * (-0.00390625));
    const double v = std::floor(256.0 / (e + 1.0));
    table.at<uchar>(i) = static_cast<uchar>(std::clamp(v, 0.0, 255.0));
  }
  return table;
}

cv::Mat LevelsTable(double gamma, int shadow, int highlight) {
  cv::Mat table = GammaTable(gamma);
  // Applying a table to a table composes the curves exactly.
  if (shadow != 0) cv::LUT(table, ShadowTable(shadow), table);
  if (highlight != 255) cv::LUT(table, HighlightTable(highlight), table);
  return table;
}

void ApplyLevels(const cv::Mat& src, cv::Mat& dst, double gamma, int shadow, int highlight) {
  cv::LUT(src, LevelsTable(gamma, shadow, highlight), dst);
}

void ApplySigmoid(const cv::Mat& src, cv::Mat& dst, double kappa) {
  cv::LUT(src, SigmoidTable(kappa), dst);
}

namespace {

// With both curves on at full opacity both blends return their processed
// image, so one pass through the composed table gives the same samples:
// that table, or an empty matrix for any other setting.
cv::Mat FullOpacityTable(const LevelsParams& levels) {
  if (levels.levels_on == 0 || levels.sigmoid_on == 0 || levels.opacity_levels != 100 ||
      levels.opacity_sigmoid != 100) {
    return {};
  }
  cv::Mat table = LevelsTable(levels.gamma / 100.0, levels.shadow, levels.highlight);
  cv::LUT(table, SigmoidTable(levels.sigmoid / 10.0), table);
  return table;
}

}  // namespace

cv::Mat LevelsCurve(const cv::Mat& input, const LevelsParams& levels) {
  cv::Mat curved;
  if (levels.levels_on != 0) {
    ApplyLevels(input, curved, levels.gamma / 100.0, levels.shadow, levels.highlight);
  }
  return curved;
}

cv::Mat BlendLevelsAndSigmoid(const cv::Mat& input, const cv::Mat& curved,
                              const LevelsParams& levels) {
  const cv::Mat a =
      levels.levels_on != 0 ? BlendOpacity(input, curved, levels.opacity_levels) : input;
  if (levels.sigmoid_on == 0) return a;
  cv::Mat sigmoid;
  ApplySigmoid(a, sigmoid, levels.sigmoid / 10.0);
  return BlendOpacity(a, sigmoid, levels.opacity_sigmoid);
}

cv::Mat Levels(const cv::Mat& input, const LevelsParams& levels) {
  const cv::Mat table = FullOpacityTable(levels);
  if (!table.empty()) {
    cv::Mat out;
    cv::LUT(input, table, out);
    return out;
  }
  return BlendLevelsAndSigmoid(input, LevelsCurve(input, levels), levels);
}

void LevelsStage(cv::Mat& working, const Settings& settings) {
  if (detail::SoleOwner(working)) {
    const cv::Mat table = FullOpacityTable(settings.levels);
    if (!table.empty()) {
      cv::LUT(working, table, working);  // nothing else holds the pixels
      return;
    }
  }
  working = Levels(working, settings.levels);
}

}  // namespace rectilux::tone
