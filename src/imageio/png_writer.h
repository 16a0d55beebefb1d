// The PNG encoder on libpng, making the same file as OpenCV's encoder
// (cv::imencode(".png", image, {IMWRITE_PNG_COMPRESSION, level})) without
// loading OpenCV's codec library.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace rectilux::imageio::detail {

// Encodes an 8-bit grey, BGR or BGRA image at zlib level `level` (clamped
// to 0..9) with zlib's default strategy and libpng's default filters.
// Returns false, printing nothing, when libpng refuses it.
bool EncodePng(const cv::Mat& image, int level, std::vector<std::uint8_t>* out);

}  // namespace rectilux::imageio::detail
