// The detection image, its colour and gray copies, the edge map and the
// probabilistic Hough segments.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "detect/detect.h"

namespace rectilux::detect {
namespace {

// Largest detection image, in pixels: the reader's own limit (2^28), so any
// photo that can be read can be detected at its own width, while an
// enlargement to gigapixels (a one-pixel-wide photo at the default width, or
// a processing width far above the photo's) stops cleanly instead of
// exhausting memory. The detection copies take about 8 bytes per pixel
// (colour, blurred colour, gray, median buffer, edge maps), so this bounds
// them at about 2 GiB.
constexpr double kMaxDetectionPixels = 268435456.0;  // 2^28

constexpr double kMedianSpread = 0.33;  // Canny thresholds around the median

Failure DetectionFailure() { return Failure::Error("Error: page detection failed"); }

cv::Mat CannyEdges(const cv::Mat& image, double t1, double t2) {
  cv::Mat edges;
  cv::Canny(image, edges, t1, t2, 3, false);
  return edges;
}

// Canny of each colour channel, OR-ed red with green, then with blue.
cv::Mat ColourCanny(const cv::Mat& colour, double t1, double t2) {
  std::vector<cv::Mat> channels;
  cv::split(colour, channels);
  if (channels.size() != 3) return CannyEdges(colour, t1, t2);
  const cv::Mat blue = CannyEdges(channels[0], t1, t2);
  const cv::Mat green = CannyEdges(channels[1], t1, t2);
  const cv::Mat red = CannyEdges(channels[2], t1, t2);
  cv::Mat edges;
  cv::bitwise_or(red, green, edges);
  cv::bitwise_or(edges, blue, edges);
  return edges;
}

double OtsuValue(const cv::Mat& gray) {
  cv::Mat discarded;
  return cv::threshold(gray, discarded, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

}  // namespace

DetectionFrame PrepareDetection(const cv::Mat& working, int procw) {
  DetectionFrame frame;
  const int W = working.cols;
  const int H = working.rows;
  frame.P = procw == 0 ? W : procw;
  if (frame.P < 5) frame.P = 5;
  frame.s = static_cast<double>(W) / static_cast<double>(frame.P);
  const double height = std::trunc(static_cast<double>(H) / frame.s);
  if (!(height >= 1.0)) throw Failure::Error("Error: image is too low for the processing width");
  if (height * frame.P > kMaxDetectionPixels)
    throw Failure::Error("Error: detection image is too large");
  frame.Hp = static_cast<int>(height);
  frame.cx = (W / frame.s) / frame.P;
  frame.cy = (H / frame.s) / frame.Hp;
  try {
    cv::resize(working, frame.image, cv::Size(frame.P, frame.Hp), 0, 0, cv::INTER_LINEAR);
  } catch (const cv::Exception&) {
    throw DetectionFailure();
  }
  return frame;
}

DetectionImages BlurredCopies(const cv::Mat& detection_image, int g) {
  // The blur costs g operations per pixel and pass; a kernel wider than the
  // image's larger side only spreads its mean further, and a huge one would
  // keep the program busy for hours. Kernels up to 255 always run: where
  // they exceed the image, the image is small and they are cheap.
  constexpr int kAlwaysAllowedKernel = 255;
  if (g > std::max({detection_image.cols, detection_image.rows, kAlwaysAllowedKernel})) {
    throw Failure::Error("Error: blur kernel is larger than the detection image");
  }
  DetectionImages images;
  try {
    cv::cvtColor(detection_image, images.gray, cv::COLOR_BGR2GRAY);
    if (g != 0) {
      // The blur writes a new colour image: no copy of the input first.
      cv::GaussianBlur(detection_image, images.colour, cv::Size(g, g), 0, 0);
      cv::GaussianBlur(images.gray, images.gray, cv::Size(g, g), 0, 0);
    } else {
      images.colour = detection_image.clone();
    }
  } catch (const cv::Exception&) {
    throw DetectionFailure();
  }
  return images;
}

double GrayMedian(const cv::Mat& gray) {
  if (gray.empty()) return 0.0;
  const cv::Mat packed = gray.isContinuous() ? gray : gray.clone();
  const uchar* first = packed.ptr<uchar>(0);
  std::vector<uchar> values(first, first + packed.total() * packed.elemSize());
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

EdgeThresholds EdgeThresholdsFor(const cv::Mat& gray, double first, double second) {
  EdgeThresholds result;
  if (second >= 0) {  // explicit thresholds
    result.source = EdgeSource::Colour;
    result.t1 = first;
    result.t2 = second;
    return result;
  }
  const double low_factor = 1 - kMedianSpread;   // 0.67
  const double high_factor = 1 + kMedianSpread;  // 1.33
  auto by_median = [&](EdgeSource source) {
    const double m = GrayMedian(gray);
    result.source = source;
    result.t1 = std::max(0.0, low_factor * m);
    result.t2 = std::min(255.0, high_factor * m);
  };
  auto by_otsu = [&](EdgeSource source, double factor) {
    const double o = OtsuValue(gray);
    result.source = source;
    result.t1 = factor * o;
    result.t2 = o;
  };
  auto around_one = [&](EdgeSource source) {
    const double m = GrayMedian(gray);
    result.source = source;
    result.t1 = 1 - low_factor * m;
    result.t2 = 1 + low_factor * m;
  };
  if (first == 1)
    by_median(EdgeSource::Gray);
  else if (first == 2)
    by_median(EdgeSource::Colour);
  else if (first == 3)
    by_otsu(EdgeSource::Gray, 0.5);
  else if (first == 4)
    by_otsu(EdgeSource::Colour, 0.5);
  else if (first == 5)
    by_otsu(EdgeSource::Gray, 0.1);
  else if (first == 6)
    by_otsu(EdgeSource::Colour, 0.1);
  else if (first == 7)
    around_one(EdgeSource::Gray);
  else if (first == 8)
    around_one(EdgeSource::Colour);
  return result;  // no such method: EdgeSource::None
}

cv::Mat EdgeMap(const DetectionImages& images, double first, double second) {
  try {
    const EdgeThresholds thresholds = EdgeThresholdsFor(images.gray, first, second);
    switch (thresholds.source) {
      case EdgeSource::Gray:
        return CannyEdges(images.gray, thresholds.t1, thresholds.t2);
      case EdgeSource::Colour:
        return ColourCanny(images.colour, thresholds.t1, thresholds.t2);
      case EdgeSource::None:
        break;
    }
    return cv::Mat::zeros(images.gray.size(), CV_8UC1);
  } catch (const cv::Exception&) {
    throw DetectionFailure();
  }
}

std::vector<cv::Vec4i> FindSegments(const cv::Mat& edges, int line_threshold, int P) {
  std::vector<cv::Vec4i> segments;
  if (edges.empty()) return segments;
  try {
    cv::HoughLinesP(edges, segments, 1, CV_PI / 180, line_threshold, static_cast<double>(P / 10),
                    static_cast<double>(P / 30));
  } catch (const cv::Exception&) {
    throw DetectionFailure();
  }
  return segments;
}

cv::Mat EdgesOf(const DetectionFrame& frame, int g, double first, double second) {
  return EdgeMap(BlurredCopies(frame.image, g), first, second);
}

Detection Detect(const cv::Mat& working, const Settings& settings) {
  Detection d;
  d.frame = PrepareDetection(working, settings.procw.width);
  d.edges = EdgesOf(d.frame, settings.gblur.size, settings.canny.first, settings.canny.second);
  d.segments = FindSegments(d.edges, settings.line.threshold, d.frame.P);
  return d;
}

}  // namespace rectilux::detect
