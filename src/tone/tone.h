// Tone and clean-up stages. Each processing step is a plain function; each
// stage ends with BlendOpacity of its input and its processed image.
#pragma once

#include <opencv2/core.hpp>

#include "cli/settings.h"

namespace rectilux::tone {

// Mix of input A and processed B: B*o + A*(1-o), o = opacity/100, rounded
// and saturated. 100 gives B exactly, 0 gives A exactly; those two return
// the given image itself (shared pixels, no copy), so do not write into the
// result while still holding A or B.
cv::Mat BlendOpacity(const cv::Mat& a, const cv::Mat& b, int opacity);

// Auto contrast: linear stretch of the grey-level range, clip in percent.
void BrightnessAndContrastAuto(const cv::Mat& src, cv::Mat& dst, float clipHistPercent);
// -autocont: clip in tenths of a percent.
cv::Mat AutoContrast(const cv::Mat& input, float clip_tenths);
void AutoContrastStage(cv::Mat& working, const Settings& settings);

// Largest tile count of the adaptive contrast: the equaliser keeps a
// 256-entry table per tile (256 MiB at 1024 x 1024 tiles); more tiles throw
// Failure::Error("Error: adaptive contrast tile count is too large").
constexpr int kMaxAdaptiveTiles = 1024;

// CLAHE on the luminance, or on each colour channel (tiles 1 to
// kMaxAdaptiveTiles).
void AdaptiveContrastLuma(const cv::Mat& src, cv::Mat& dst, double clip_limit, int tiles);
void AdaptiveContrastRGB(const cv::Mat& src, cv::Mat& dst, double clip_limit, int tiles);
// -autoconta processing (before the blend): clip limit clip/10.
cv::Mat AdaptiveContrast(const cv::Mat& input, int tiles, double clip, int rgb);
void AdaptiveContrastStage(cv::Mat& working, const Settings& settings);

// The curves as 1 x 256 8-bit lookup tables (double arithmetic, entries
// truncated toward zero; an infinite factor times 0 counts as 0).
cv::Mat GammaTable(double gamma);       // floor((i/255)^(1/gamma) * 255)
cv::Mat ShadowTable(int shadow);        // min(255, floor(max(i-s,0) * 255/(255-s)))
cv::Mat HighlightTable(int highlight);  // 255 - min(255, floor(max(h-i,0) * 255/h))
cv::Mat SigmoidTable(double kappa);     // floor(256 / (exp((i-127)*kappa*(-1/256)) + 1)), 0..255
// Gamma, then shadow (s != 0), then highlight (h != 255), composed into one table.
cv::Mat LevelsTable(double gamma, int shadow, int highlight);

// Levels (gamma = g/100, shadow, highlight) and sigmoid (kappa = k/10) curves.
void ApplyLevels(const cv::Mat& src, cv::Mat& dst, double gamma, int shadow, int highlight);
void ApplySigmoid(const cv::Mat& src, cv::Mat& dst, double kappa);
using LevelsParams = decltype(Settings::levels);
// The levels stage in two steps, so that a caller moving only an opacity can
// keep the first one's result. Step one: the levels curve applied to
// `input`, before its blend (an empty matrix when levels are switched off).
cv::Mat LevelsCurve(const cv::Mat& input, const LevelsParams& levels);
// Step two: `curved` blended over `input` at the levels opacity, then the
// sigmoid curve on that and its own blend. With both switches off this is
// `input` itself (shared pixels).
cv::Mat BlendLevelsAndSigmoid(const cv::Mat& input, const cv::Mat& curved,
                              const LevelsParams& levels);
// The whole levels stage for the given values (both switches and opacities):
// the two steps in sequence, or one pass through the composed table when both
// curves are on at full opacity (the same samples).
cv::Mat Levels(const cv::Mat& input, const LevelsParams& levels);
void LevelsStage(cv::Mat& working, const Settings& settings);

// Limits of the non-local-means windows, in pixels: beyond them the
// library's integer sums overflow (a search window above 2901 pixels divides
// by zero) or its work buffers (patch x search^2 integers per worker) grow
// past 256 MiB. Larger windows throw Failure::Error("Error: denoise window is
// too large").
constexpr int kMaxDenoiseLearn = 2001;
constexpr int kMaxDenoiseCompare = 101;
constexpr long long kMaxDenoiseCells = 1LL << 26;  // compare * learn * learn

// Non-local-means denoising: plain filter, or the colour variant.
cv::Mat Denoise(const cv::Mat& input, float h, int learn, int compare, bool colored);
void DenoiseStage(cv::Mat& working, const Settings& settings);

// Largest block of the adaptive threshold, in pixels; the local mean keeps
// one integer row per block line. Larger blocks throw Failure::Error("Error:
// adaptive threshold block size is too large").
constexpr int kMaxAdaptiveBlock = 4095;

// Monochrome: grey, fixed or Otsu threshold (t = 256), adaptive mean threshold.
cv::Mat ToGray(const cv::Mat& bgr);
cv::Mat Threshold(const cv::Mat& gray, double t);
cv::Mat AdaptiveThreshold(const cv::Mat& gray, int block, double c, bool inverted);
// Batch stage: gray > bin > binadp; binadp inverted (THRESH_BINARY_INV).
void MonochromeStage(cv::Mat& working, const Settings& settings);

}  // namespace rectilux::tone
