// The perspective warp with Lanczos (8 x 8 taps) resampling of 8-bit
// images, computed the way OpenCV 4.6's warpPerspective computes it: the
// same inverse map in double precision, the same 1/32 pixel sub-positions,
// the same 15-bit fixed-point weights and rounding, the same constant
// border. The result is byte for byte OpenCV's; the gain is speed, from
// vector instructions in the inner loop where the processor has them.
#pragma once

#include <opencv2/core.hpp>

namespace rectilux::correct {

// Fills `dst` (size `size`, the type of `src`) with `src` seen through the
// forward perspective `forward` (3 x 3, CV_64F, source -> destination), as
// cv::warpPerspective(src, dst, forward, size, cv::INTER_LANCZOS4,
// cv::BORDER_CONSTANT, border) does. Returns false, leaving `dst` alone,
// for what it does not cover (depth other than 8 bits, more than 4
// channels, a source side of 32767 pixels or more, a matrix whose inverse
// is not finite, a processor without SSSE3): the caller then uses OpenCV
// itself.
bool WarpPerspectiveLanczos(const cv::Mat& src, cv::Mat& dst, const cv::Mat& forward, cv::Size size,
                            const cv::Scalar& border);

namespace detail {

// The fixed-point weights for sub-position (fy, fx), fy and fx in 0..31:
// 64 values, row by row, summing to 32768.
const short* LanczosWeights(int fy, int fx);

// Which inner loop the warp uses on this processor: "avx512", "avx2",
// "ssse3" or "scalar". Tests run every variant they can through
// ForceKernel.
const char* KernelName();
// Restricts the inner loop to at most the given level (0 = scalar, 1 =
// ssse3, 2 = avx2, 3 = avx512); -1 restores the automatic choice.
void ForceKernel(int level);

}  // namespace detail

}  // namespace rectilux::correct
