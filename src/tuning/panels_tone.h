// The processing steps behind the tone panels, replaceable so that tests can
// count how often a panel re-runs a step (an opacity change must only blend
// the kept result again). The entry points of panels.h use ToneSteps::Library().
#pragma once

#include <functional>

#include <opencv2/core.hpp>

#include "cli/settings.h"
#include "tone/tone.h"
#include "tuning/session.h"

namespace rectilux::tuning {

struct ToneSteps {
  // (input, clip in tenths of a percent) -> processed image
  std::function<cv::Mat(const cv::Mat&, float)> auto_contrast;
  // (input, tiles, clip (limit clip/10), rgb) -> processed image
  std::function<cv::Mat(const cv::Mat&, int, double, int)> adaptive_contrast;
  // The two steps of the levels stage: (input, values) -> the levels curve
  // applied, and (input, curved, values) -> the blends and the sigmoid.
  std::function<cv::Mat(const cv::Mat&, const tone::LevelsParams&)> levels_curve;
  std::function<cv::Mat(const cv::Mat&, const cv::Mat&, const tone::LevelsParams&)> levels_blend;
  // (input, h, learn, compare, colored) -> denoised image
  std::function<cv::Mat(const cv::Mat&, float, int, int, bool)> denoise;

  // The tone library's own functions.
  static ToneSteps Library();
};

void AdaptiveContrastPanel(TuningSession& session, cv::Mat& working, Settings& settings,
                           const ToneSteps& steps);
void AutoContrastPanel(TuningSession& session, cv::Mat& working, Settings& settings,
                       const ToneSteps& steps);
void LevelsPanel(TuningSession& session, cv::Mat& working, Settings& settings,
                 const ToneSteps& steps);
void DenoisePanel(TuningSession& session, cv::Mat& working, Settings& settings,
                  const ToneSteps& steps);

}  // namespace rectilux::tuning
