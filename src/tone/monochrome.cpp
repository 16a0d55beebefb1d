// Grayscale, global threshold and adaptive threshold.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "tone/tone.h"

namespace rectilux::tone {

namespace {
constexpr double kOtsu = 256;  // threshold value that selects Otsu's level
}  // namespace

cv::Mat ToGray(const cv::Mat& bgr) {
  cv::Mat gray;
  cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
  return gray;
}

namespace {
// `dst` may be `gray` itself.
void ThresholdInto(const cv::Mat& gray, cv::Mat& dst, double t) {
  if (t == kOtsu) {
    cv::threshold(gray, dst, 0, 255, cv::THRESH_BINARY + cv::THRESH_OTSU);
  } else {
    cv::threshold(gray, dst, t, 255, cv::THRESH_BINARY);
  }
}
}  // namespace

cv::Mat Threshold(const cv::Mat& gray, double t) {
  cv::Mat out;
  ThresholdInto(gray, out, t);
  return out;
}

cv::Mat AdaptiveThreshold(const cv::Mat& gray, int block, double c, bool inverted) {
  if (block > kMaxAdaptiveBlock) {
    throw Failure::Error("Error: adaptive threshold block size is too large");
  }
  // A sample differs from its local mean by at most 255, so any constant
  // beyond +-256 decides like +-256; the library turns it into an int.
  c = std::clamp(c, -256.0, 256.0);
  cv::Mat out;
  try {
    cv::adaptiveThreshold(gray, out, 255, cv::ADAPTIVE_THRESH_MEAN_C,
                          inverted ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY, block, c);
  } catch (const cv::Exception&) {
    throw Failure::Error("Error: adaptive threshold failed");
  }
  return out;
}

void MonochromeStage(cv::Mat& working, const Settings& settings) {
  if (settings.gray.given) {
    working = ToGray(working);
  } else if (settings.bin.given) {
    // The grey image is new: threshold it in place.
    cv::Mat gray = ToGray(working);
    ThresholdInto(gray, gray, settings.bin.threshold);
    working = gray;
  } else if (settings.binadp.given) {
    // Without a panel the adaptive threshold is inverted: dark writing on a
    // light page comes out white on black.
    working = AdaptiveThreshold(ToGray(working), settings.binadp.block, settings.binadp.c, true);
  }
}

}  // namespace rectilux::tone
