// Reading JPEG files with libjpeg directly, to exactly the pixels that
// OpenCV's decoder (cv::imdecode with IMREAD_COLOR) produces, so that the
// common case needs no codec library. Only plain files are taken: whatever
// is unusual is declined and left to OpenCV's decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

namespace rectilux::imageio::detail {

// Decodes a whole JPEG file held in memory into an 8-bit BGR image turned
// upright by the orientation in the first APP1 (EXIF) segment. Grey and
// colour files are converted by libjpeg (out_color_space JCS_EXT_BGR), four
// component files (CMYK, YCCK) are decoded as CMYK and mixed into BGR the way
// OpenCV does.
//
// Returns false, with `image` released, when the file is declined: any
// libjpeg warning or error, data ending early, a missing Huffman table set,
// an unexpected component or colour layout, more than `max_pixels` pixels,
// or an EXIF block whose orientation cannot be told with certainty. The
// caller then decodes the same bytes with OpenCV. Never throws.
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, long long max_pixels, cv::Mat* image);

// The orientation (1 to 8; 1 when none applies) that OpenCV's decoder takes
// from an APP1 segment's payload (the bytes after the length field), or
// false when it cannot be told with certainty.
bool ExifOrientation(const std::uint8_t* payload, std::size_t length, int* orientation);

}  // namespace rectilux::imageio::detail
