// Recognising the formats read through OpenCV (BMP, JPEG, PNG, TIFF, WebP)
// by their signature, and reading the pixel dimensions from the header, so
// that oversized images are refused before any pixel buffer is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rectilux::imageio::detail {

enum class ProbedFormat { Unknown, Bmp, Jpeg, Png, Tiff, WebP };

struct ProbeResult {
  ProbedFormat format = ProbedFormat::Unknown;
  bool has_size = false;    // width and height were found in the header
  std::int64_t width = 0;   // pixels
  std::int64_t height = 0;  // pixels
};

// Looks at the first bytes for one of the five signatures and, when one
// matches, at the header for the image size (the first image of a TIFF).
ProbeResult ProbeHeader(const std::uint8_t* data, std::size_t size);

// Whether a JPEG stream ends before its image does: no end-of-image marker
// after the first scan header. Data after the marker (a video that a phone
// appends to a still) is no sign of it, and neither is the marker of a
// thumbnail, which lies inside the header segment holding it. False for a
// stream that is no JPEG or whose header is damaged.
bool JpegEndsEarly(const std::uint8_t* data, std::size_t size);

}  // namespace rectilux::imageio::detail
