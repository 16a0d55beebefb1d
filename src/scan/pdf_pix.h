// Page images as Leptonica images, for Tesseract and the PDF encoders.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

struct Pix;

namespace rectilux::scan {

struct PixDeleter {
  void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The page as a Leptonica image recording `dpi`: 8-bit BGR -> 32 bpp RGB,
// 8-bit grey -> 8 bpp, and with `bilevel` 8-bit grey -> 1 bpp (values below
// 128 black). Throws Failure::Error when the image has another type or
// Leptonica cannot allocate it.
PixPtr MatToPix(const cv::Mat& page, bool bilevel, int dpi);

}  // namespace rectilux::scan
