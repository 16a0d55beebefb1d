// Perspective correction and framing: output size, margins and background,
// the one perspective warp, trim and after-rotation.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "cli/settings.h"
#include "common/geometry.h"

namespace rectilux::correct {

// Mean of opposite edge lengths plus one pixel, rounded half up.
cv::Size AutoOutputSize(const Corners& corners);

struct OutputSize {
  int width = 1;      // W, pixels
  int height = 1;     // H, pixels
  int width_max = 0;  // slider maxima of the size panel
  int height_max = 0;
};
// Output size from -outsize or automatic, with the panel's slider maxima.
OutputSize OutputSizeStage(const Corners& corners, const Settings& settings);

// Frame margins in pixels (top, bottom, left, right) from the margin
// encoding, ratios measured on the output size.
PixelEdges MarginPixels(const EdgeAmounts& amounts, cv::Size output);
// Automatic maxima of the margin panel's sliders (vertical, horizontal).
// The result's height is MTB (range of "M_Top" and "M_Bottom"), its width
// MLR (range of "M_Left" and "M_Right"), both already raised to the margins.
cv::Size2i MarginSliderMaxima(const Settings& settings, const Corners& corners, cv::Size working,
                              cv::Size output, const PixelEdges& margins);
// Border scalar (blue, green, red, 0) from the -margin colour.
cv::Scalar BackgroundColour(int red, int green, int blue);

// Largest frame the warp builds, in pixels (768 MiB as 8-bit BGR); a larger
// frame throws Failure::Error("Error: output image is too large").
constexpr int64_t kMaxFramePixels = int64_t{1} << 28;
// The library's resampling addresses source pixels with 16-bit coordinates:
// a source with a side of this many pixels or more cannot be warped and
// throws Failure::Error("Error: input image is too large for the perspective
// warp") (the exact-corner deep copy needs no resampling and always works).
constexpr int kMaxWarpSourceSide = 32767;

// True when the warp of a `src`-sized image would only copy it: exact image
// corners, the image's own size and no margins. The batch run then keeps
// its working image instead of taking WarpToFrame's deep copy.
bool WarpIsCopy(cv::Size src, const Corners& corners, cv::Size output, const PixelEdges& margins);

// Maps the corner quadrilateral of `src` onto a W x H page rectangle inside
// a frame enlarged by the margins; outside the source the frame gets the
// background. Exact image corners and no margins give a deep copy.
cv::Mat WarpToFrame(const cv::Mat& src, const Corners& corners, cv::Size output,
                    const PixelEdges& margins, const cv::Scalar& background, int interpolation);

// The frame of the warp stage: the page's size (-outsize or automatic), the
// margins around it in pixels (-margin, ratios measured on the page's size)
// and the background beyond the photograph (-margin's colour).
struct WarpFrame {
  cv::Size output;
  PixelEdges margins;
  cv::Scalar background;
};
WarpFrame WarpFrameOf(const Corners& corners, const Settings& settings);
// The perspective warp stage: the page inside the frame of WarpFrameOf,
// resampled with -inter's method.
void WarpStage(cv::Mat& working, const Corners& corners, const Settings& settings);

// Pixel counts of -trim on the warped frame; throws Failure::OutLine("Error:
// trim oversize").
PixelEdges TrimPixels(const cv::Mat& frame, const Settings& settings);
void TrimStage(cv::Mat& working, const Settings& settings);
void AfterRotateStage(cv::Mat& working, const Settings& settings);

}  // namespace rectilux::correct
