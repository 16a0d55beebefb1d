// Opacity blend, auto contrast and adaptive (CLAHE) contrast.
#include "tone/tone.h"

#include <array>

#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "tone/sole_owner.h"

namespace rectilux::tone {

cv::Mat BlendOpacity(const cv::Mat& a, const cv::Mat& b, int opacity) {
  // The weights 1 and 0 reproduce B (or A) sample for sample.
  if (opacity == 100) return b;
  if (opacity == 0) return a;
  const double o = opacity * 0.01;
  cv::Mat mixed;
  // Equals the matrix expression B * o + A * (1 - o).
  cv::addWeighted(b, o, a, 1 - o, 0, mixed);
  return mixed;
}

void BrightnessAndContrastAuto(const cv::Mat& src, cv::Mat& dst, float clipHistPercent) {
  CV_Assert(clipHistPercent >= 0);
  CV_Assert((src.type() == CV_8UC1) || (src.type() == CV_8UC3));

  constexpr int kBins = 256;
  cv::Mat gray;
  if (src.type() == CV_8UC1) {
    gray = src;
  } else {
    cv::cvtColor(src, gray, cv::COLOR_BGR2GRAY);
  }

  double lo = 0;
  double hi = 0;
  if (clipHistPercent == 0) {
    cv::minMaxLoc(gray, &lo, &hi);
  } else {
    cv::Mat hist;
    const int channels[] = {0};
    const int sizes[] = {kBins};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::calcHist(&gray, 1, channels, cv::Mat(), hist, 1, sizes, ranges, true, false);

    std::array<float, kBins> acc;
    acc[0] = hist.at<float>(0);
    for (int i = 1; i < kBins; ++i) acc[i] = acc[i - 1] + hist.at<float>(i);

    const float total = acc[kBins - 1];
    // Pixels to ignore at each end, in single precision as the histogram.
    const float clip = static_cast<float>(
        static_cast<float>(static_cast<float>(total / 100.0) * clipHistPercent) * 0.5);

    int lower = 0;
    while (lower < kBins - 1 && acc[lower] < clip) ++lower;
    // The downward search stops at bin 0 even when bin 0 alone holds at
    // least total - clip pixels.
    const float upper_limit = total - clip;
    int upper = kBins - 1;
    while (upper > 0 && acc[upper] >= upper_limit) --upper;
    lo = lower;
    hi = upper;
  }

  if (lo == hi) {
    // One grey level: the gain 255 / 0 has no meaning, the image stays as it is.
    if (dst.data != src.data) src.copyTo(dst);
    return;
  }

  const float range = static_cast<float>(hi - lo);
  const float alpha = (kBins - 1) / range;
  const float beta = static_cast<float>(-lo * alpha);
  src.convertTo(dst, -1, alpha, beta);
}

cv::Mat AutoContrast(const cv::Mat& input, float clip_tenths) {
  cv::Mat out;
  BrightnessAndContrastAuto(input, out, static_cast<float>(clip_tenths / 10.0));
  return out;
}

void AutoContrastStage(cv::Mat& working, const Settings& settings) {
  if (settings.autocont.opacity == 100 && detail::SoleOwner(working)) {
    // The blend would return the stretched image: stretch in place.
    BrightnessAndContrastAuto(working, working, static_cast<float>(settings.autocont.clip / 10.0));
    return;
  }
  const cv::Mat processed = AutoContrast(working, settings.autocont.clip);
  working = BlendOpacity(working, processed, settings.autocont.opacity);
}

namespace {

void CheckTiles(int tiles) {
  if (tiles < 1 || tiles > kMaxAdaptiveTiles) {
    throw Failure::Error("Error: adaptive contrast tile count is too large");
  }
}

void EqualisePlane(cv::Mat& plane, double clip_limit, int tiles) {
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE();
  clahe->setClipLimit(clip_limit);
  clahe->setTilesGridSize(cv::Size(tiles, tiles));
  clahe->apply(plane, plane);
}

}  // namespace

void AdaptiveContrastLuma(const cv::Mat& src, cv::Mat& dst, double clip_limit, int tiles) {
  CheckTiles(tiles);
  try {
    cv::Mat ycrcb;
    cv::cvtColor(src, ycrcb, cv::COLOR_BGR2YCrCb);
    std::array<cv::Mat, 3> planes;
    cv::split(ycrcb, planes.data());
    EqualisePlane(planes[0], clip_limit, tiles);
    cv::merge(planes.data(), planes.size(), ycrcb);
    cv::cvtColor(ycrcb, dst, cv::COLOR_YCrCb2BGR);
  } catch (const cv::Exception&) {
    throw Failure::Error("Error: adaptive contrast failed");
  }
}

void AdaptiveContrastRGB(const cv::Mat& src, cv::Mat& dst, double clip_limit, int tiles) {
  CheckTiles(tiles);
  try {
    std::array<cv::Mat, 3> planes;  // blue, green, red
    cv::split(src, planes.data());
    // One equaliser per plane, red first; each is released before the next.
    EqualisePlane(planes[2], clip_limit, tiles);
    EqualisePlane(planes[1], clip_limit, tiles);
    EqualisePlane(planes[0], clip_limit, tiles);
    cv::merge(planes.data(), planes.size(), dst);
  } catch (const cv::Exception&) {
    throw Failure::Error("Error: adaptive contrast failed");
  }
}

cv::Mat AdaptiveContrast(const cv::Mat& input, int tiles, double clip, int rgb) {
  cv::Mat out;
  if (rgb == 1) {
    AdaptiveContrastRGB(input, out, clip / 10, tiles);
  } else {
    AdaptiveContrastLuma(input, out, clip / 10, tiles);
  }
  return out;
}

void AdaptiveContrastStage(cv::Mat& working, const Settings& settings) {
  const auto& a = settings.autoconta;
  const cv::Mat processed = AdaptiveContrast(working, a.tile, a.clip, a.rgb);
  working = BlendOpacity(working, processed, a.opacity);
}

}  // namespace rectilux::tone
