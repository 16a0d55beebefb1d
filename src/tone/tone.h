// Tone and clean-up stages. Each processing step is a plain function; each
// stage ends with BlendOpacity of its input and its processed image.
#pragma once

#include <opencv2/core.hpp>

#include "cli/settings.h"

namespace rectilux::tone {

// Mix of input A and processed B: B*o + A*(1-o), o = opacity/100, rounded
// and saturated. 100 gives B exactly, 0 gives A exactly.
cv::Mat BlendOpacity(const cv::Mat& a, const cv::Mat& b, int opacity);

// Auto contrast: linear stretch of the grey-level range, clip in percent.
void BrightnessAndContrastAuto(const cv::Mat& src, cv::Mat& dst, float clipHistPercent);
// -autocont: clip in tenths of a percent.
cv::Mat AutoContrast(const cv::Mat& input, float clip_tenths);
void AutoContrastStage(cv::Mat& working, const Settings& settings);

// CLAHE on the luminance, or on each colour channel.
void AdaptiveContrastLuma(const cv::Mat& src, cv::Mat& dst, double clip_limit, int tiles);
void AdaptiveContrastRGB(const cv::Mat& src, cv::Mat& dst, double clip_limit, int tiles);
// -autoconta processing (before the blend): clip limit clip/10.
cv::Mat AdaptiveContrast(const cv::Mat& input, int tiles, double clip, int rgb);
void AdaptiveContrastStage(cv::Mat& working, const Settings& settings);

// Levels (gamma = g/100, shadow, highlight) and sigmoid (kappa = k/10) curves.
void ApplyLevels(const cv::Mat& src, cv::Mat& dst, double gamma, int shadow, int highlight);
void ApplySigmoid(const cv::Mat& src, cv::Mat& dst, double kappa);
// The whole levels stage for the given values (both switches and opacities).
cv::Mat Levels(const cv::Mat& input, const decltype(Settings::levels)& levels);
void LevelsStage(cv::Mat& working, const Settings& settings);

// Non-local-means denoising: plain filter, or the colour variant.
cv::Mat Denoise(const cv::Mat& input, float h, int learn, int compare, bool colored);
void DenoiseStage(cv::Mat& working, const Settings& settings);

// Monochrome: grey, fixed or Otsu threshold (t = 256), adaptive mean threshold.
cv::Mat ToGray(const cv::Mat& bgr);
cv::Mat Threshold(const cv::Mat& gray, double t);
cv::Mat AdaptiveThreshold(const cv::Mat& gray, int block, double c, bool inverted);
// Batch stage: gray > bin > binadp; binadp inverted (THRESH_BINARY_INV).
void MonochromeStage(cv::Mat& working, const Settings& settings);

}  // namespace rectilux::tone
