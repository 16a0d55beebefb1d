// Quarter turns and edge bands of an image: the geometry that the stages
// before detection (pre-rotation, pre-crop) and after the warp (trim,
// after-rotation) share, with their panels.
#pragma once

#include <opencv2/core.hpp>

#include "cli/settings.h"
#include "common/geometry.h"

namespace rectilux::frame {

// Turns `src` by a multiple of 90 degrees (positive is clockwise as seen on
// screen) into `dst`; 0 and +-360 copy; other angles leave `dst` as it is.
void RotateImage(const cv::Mat& src, cv::Mat& dst, int angle);

// Pixel band widths from amounts in the crop and trim encoding (below 1.0 a
// ratio of the side, truncated toward zero; otherwise a pixel count).
PixelEdges EdgePixels(const EdgeAmounts& amounts, cv::Size size);
// True when the bands leave at least one row and one column.
bool EdgesFit(const PixelEdges& edges, cv::Size size);
// Deep copy of the inner rectangle left by the bands (the bands must fit).
cv::Mat CutEdges(const cv::Mat& image, const PixelEdges& edges);

}  // namespace rectilux::frame
