// The JPEG encoder on libjpeg: quality, optimised Huffman tables,
// progressive scans and the chroma-subsampling code.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace rectilux::imageio::detail {

struct JpegSettings {
  int quality = 95;          // clamped to 0..100, baseline-compatible tables
  bool optimize = false;     // optimised Huffman tables
  bool progressive = false;  // libjpeg's simple progressive scan script
  int subsampling = 420;     // 411, 420, 422, 440 or 444; others keep libjpeg's factors
};

// Encodes an 8-bit BGR (3 channels) or grey (1 channel) image. Returns false,
// printing nothing, when libjpeg refuses it (for example a side over 65500
// pixels).
bool EncodeJpeg(const cv::Mat& image, const JpegSettings& settings, std::vector<std::uint8_t>* out);

}  // namespace rectilux::imageio::detail
