// Pre-rotation and pre-crop: the stages before detection.
#include "common/failure.h"
#include "detect/detect.h"

namespace rectilux::detect {

void PreRotateStage(cv::Mat& working, const Settings& settings) {
  // A fresh destination: other holders of the working image's pixels (a
  // viewer's kept input) must not see the turned pixels.
  cv::Mat turned;
  frame::RotateImage(working, turned, settings.rotpre.angle);
  if (!turned.empty() || working.empty()) working = turned;
}

PixelEdges PreCropPixels(const cv::Mat& working, const Settings& settings) {
  const PixelEdges edges = frame::EdgePixels(settings.crop.amounts, working.size());
  if (!frame::EdgesFit(edges, working.size())) throw Failure::Error("Error: crop oversize");
  return edges;
}

void PreCropStage(cv::Mat& working, const Settings& settings) {
  working = frame::CutEdges(working, PreCropPixels(working, settings));
}

}  // namespace rectilux::detect
