// Output size, margins, background colour, the perspective warp into the
// frame, trim and after-rotation.
#include "correct/correct.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "correct/lanczos_warp.h"
#include "frame/frame.h"

namespace rectilux::correct {

namespace {

// A pixel count: truncation toward zero of a non-negative double, saturated at
// INT_MAX so that absurd ratios or sizes never overflow.
int SaturatedCount(double v) {
  if (!(v > 0.0)) return 0;  // also NaN
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

struct EdgeLengths {
  double top, bottom, left, right;
};

EdgeLengths Lengths(const Corners& c) {
  return {cv::norm(c[kTopRight] - c[kTopLeft]), cv::norm(c[kBottomRight] - c[kBottomLeft]),
          cv::norm(c[kBottomLeft] - c[kTopLeft]), cv::norm(c[kBottomRight] - c[kTopRight])};
}

// One margin amount in the margin encoding: negative = ratio of `side`,
// otherwise pixels.
int MarginAmount(double v, int side) {
  if (v < 0.0) return SaturatedCount(-v * side);
  return SaturatedCount(v);
}

}  // namespace

cv::Size AutoOutputSize(const Corners& corners) {
  const EdgeLengths e = Lengths(corners);
  return {SaturatedCount((e.top + e.bottom) * 0.5 + 1.5),
          SaturatedCount((e.left + e.right) * 0.5 + 1.5)};
}

OutputSize OutputSizeStage(const Corners& corners, const Settings& settings) {
  const cv::Size automatic = AutoOutputSize(corners);
  OutputSize out;
  out.width = settings.outsize.width != 0 ? settings.outsize.width : automatic.width;
  out.height = settings.outsize.height != 0 ? settings.outsize.height : automatic.height;
  // Slider maxima: the given field, else twice the automatic size (even).
  const auto twice = [](int v) { return v > INT_MAX / 2 ? INT_MAX - 1 : 2 * v; };
  out.width_max =
      settings.outsize.width_max != 0 ? settings.outsize.width_max : twice(automatic.width);
  out.height_max =
      settings.outsize.height_max != 0 ? settings.outsize.height_max : twice(automatic.height);
  return out;
}

PixelEdges MarginPixels(const EdgeAmounts& amounts, cv::Size output) {
  PixelEdges m;
  m.top = MarginAmount(amounts.top, output.height);
  m.bottom = MarginAmount(amounts.bottom, output.height);
  m.left = MarginAmount(amounts.left, output.width);
  m.right = MarginAmount(amounts.right, output.width);
  return m;
}

cv::Size2i MarginSliderMaxima(const Settings& settings, const Corners& corners, cv::Size working,
                              cv::Size output, const PixelEdges& margins) {
  const EdgeLengths e = Lengths(corners);
  int mtb = settings.margin.vertical_max;
  if (mtb < 0) {
    mtb = SaturatedCount(output.height *
                         (static_cast<double>(working.height) / (std::min(e.left, e.right) + 1.5)));
  }
  int mlr = settings.margin.horizontal_max;
  if (mlr < 0) {
    mlr = SaturatedCount(output.width *
                         (static_cast<double>(working.width) / (std::min(e.top, e.bottom) + 1.5)));
  }
  if (margins.top > mtb || margins.bottom > mtb) mtb = std::max(margins.top, margins.bottom);
  if (margins.left > mlr || margins.right > mlr) mlr = std::max(margins.left, margins.right);
  return cv::Size2i(mlr, mtb);
}

cv::Scalar BackgroundColour(int red, int green, int blue) {
  return cv::Scalar(blue, green, red, 0);
}

namespace {

// The single-precision source and destination points of the warp: the
// corners, and the page rectangle's corner pixels inside a wf x hf frame.
struct WarpPoints {
  std::array<cv::Point2f, 4> from;
  std::array<cv::Point2f, 4> to;
};

WarpPoints MapPoints(const Corners& corners, int64_t wf, int64_t hf, const PixelEdges& margins) {
  WarpPoints p;
  for (int i = 0; i < 4; ++i) {
    p.from[i] = cv::Point2f(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y));
  }
  const float left = static_cast<float>(margins.left);
  const float top = static_cast<float>(margins.top);
  const float right_x = static_cast<float>(wf - margins.right - 1);
  const float bottom_y = static_cast<float>(hf - margins.bottom - 1);
  p.to = {cv::Point2f(left, top), cv::Point2f(right_x, top), cv::Point2f(left, bottom_y),
          cv::Point2f(right_x, bottom_y)};
  return p;
}

// Exact image corners of a `src`-sized image on both sides.
bool PointsAreOwnCorners(const WarpPoints& p, cv::Size src) {
  const float xi = static_cast<float>(src.width - 1);
  const float yi = static_cast<float>(src.height - 1);
  const std::array<cv::Point2f, 4> own = {cv::Point2f(0.f, 0.f), cv::Point2f(xi, 0.f),
                                          cv::Point2f(0.f, yi), cv::Point2f(xi, yi)};
  return p.from == own && p.to == own;
}

}  // namespace

bool WarpIsCopy(cv::Size src, const Corners& corners, cv::Size output, const PixelEdges& margins) {
  const int64_t wf = int64_t{output.width} + margins.left + margins.right;
  const int64_t hf = int64_t{output.height} + margins.top + margins.bottom;
  return PointsAreOwnCorners(MapPoints(corners, wf, hf, margins), src);
}

cv::Mat WarpToFrame(const cv::Mat& src, const Corners& corners, cv::Size output,
                    const PixelEdges& margins, const cv::Scalar& background, int interpolation) {
  // Frame size in 64 bits: margins may be saturated counts.
  const int64_t wf = int64_t{output.width} + margins.left + margins.right;
  const int64_t hf = int64_t{output.height} + margins.top + margins.bottom;
  // Each side is checked first, so that the product cannot overflow.
  if (wf < 1 || hf < 1 || wf > kMaxFramePixels || hf > kMaxFramePixels ||
      wf * hf > kMaxFramePixels) {
    throw Failure::Error("Error: output image is too large");
  }
  const int w = static_cast<int>(wf);
  const int h = static_cast<int>(hf);

  const WarpPoints p = MapPoints(corners, wf, hf, margins);

  // Exact image corners on both sides: nothing to resample.
  if (PointsAreOwnCorners(p, src.size())) return src.clone();
  if (src.cols >= kMaxWarpSourceSide || src.rows >= kMaxWarpSourceSide) {
    throw Failure::Error("Error: input image is too large for the perspective warp");
  }

  try {
    const cv::Mat m = cv::getPerspectiveTransform(p.from.data(), p.to.data());
    cv::Mat result;
    // The default Lanczos resampling runs our vector loop (same bytes as
    // the library's); other methods, and what that loop declines, run the
    // library's own warp.
    if (interpolation == cv::INTER_LANCZOS4 &&
        WarpPerspectiveLanczos(src, result, m, cv::Size(w, h), background)) {
      return result;
    }
    cv::warpPerspective(src, result, m, cv::Size(w, h), interpolation, cv::BORDER_CONSTANT,
                        background);
    return result;
  } catch (const cv::Exception&) {
    throw Failure::Error("Error: perspective warp failed");
  }
}

WarpFrame WarpFrameOf(const Corners& corners, const Settings& settings) {
  const OutputSize size = OutputSizeStage(corners, settings);
  WarpFrame frame;
  frame.output = cv::Size(size.width, size.height);
  if (settings.margin.given) frame.margins = MarginPixels(settings.margin.amounts, frame.output);
  frame.background =
      BackgroundColour(settings.margin.red, settings.margin.green, settings.margin.blue);
  return frame;
}

void WarpStage(cv::Mat& working, const Corners& corners, const Settings& settings) {
  const WarpFrame frame = WarpFrameOf(corners, settings);
  working = WarpToFrame(working, corners, frame.output, frame.margins, frame.background,
                        settings.inter.method);
}

PixelEdges TrimPixels(const cv::Mat& frame, const Settings& settings) {
  const PixelEdges edges = frame::EdgePixels(settings.trim.amounts, frame.size());
  if (!frame::EdgesFit(edges, frame.size())) throw Failure::OutLine("Error: trim oversize");
  return edges;
}

void TrimStage(cv::Mat& working, const Settings& settings) {
  const PixelEdges edges = TrimPixels(working, settings);
  if (edges == PixelEdges{}) return;  // nothing to cut: the image stays as it is
  working = frame::CutEdges(working, edges);
}

void AfterRotateStage(cv::Mat& working, const Settings& settings) {
  const int angle = settings.rotaft.angle;
  if (angle % 360 == 0) return;  // a whole turn leaves every pixel where it is
  // The rotation reads the current image and writes a new one; the old
  // buffer is released when the working image takes the result.
  const cv::Mat input = working;
  cv::Mat rotated;
  frame::RotateImage(input, rotated, angle);
  if (!rotated.empty()) working = rotated;
}

}  // namespace rectilux::correct
