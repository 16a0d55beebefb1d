// Non-local-means denoising.
#include <opencv2/photo.hpp>

#include "common/failure.h"
#include "tone/tone.h"

namespace rectilux::tone {

cv::Mat Denoise(const cv::Mat& input, float h, int learn, int compare, bool colored) {
  // Both windows can be within their own limits and still fail together: with learn at 2001,
  // compare 16 gives 64,064,016 cells and passes, while 17 gives 68,068,017, above 2^26.
  if (learn > kMaxDenoiseLearn || compare > kMaxDenoiseCompare ||
      static_cast<long long>(compare) * learn * learn > kMaxDenoiseCells) {
    throw Failure::Error("Error: denoise window is too large");
  }
  cv::Mat out;
  try {
    if (colored) {
      cv::fastNlMeansDenoisingColored(input, out, h, h, compare, learn);
    } else {
      cv::fastNlMeansDenoising(input, out, h, compare, learn);
    }
  } catch (const cv::Exception&) {
    throw Failure::Error("Error: denoising failed");
  }
  return out;
}

void DenoiseStage(cv::Mat& working, const Settings& settings) {
  const auto& n = settings.nlmeans;
  // Goes to a separate matrix because the blend still needs the unfiltered pixels; the filter runs
  // even at opacity 0.
  const cv::Mat denoised = Denoise(working, n.spatial, n.learn, n.compare, n.colored == 1);
  working = BlendOpacity(working, denoised, n.opacity);
}

}  // namespace rectilux::tone
