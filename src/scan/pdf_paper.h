// The PDF page size of a scanned page (--paper) and the resolution that
// makes the page image fill it.
#pragma once

#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace rectilux::scan {

// What --paper asks for.
struct Paper {
  enum class Kind {
    kAuto,    // the standard size nearest the page's aspect, else the page's own at 300 dpi
    kNamed,   // a4, letter, legal, a5: that size, turned to the page's orientation
    kCustom,  // WxHmm: exactly that width and height
  };
  Kind kind = Kind::kAuto;
  std::string name;  // for kNamed: "A4", "Letter", "Legal", "A5"
  double width_mm = 0.0;
  double height_mm = 0.0;
};

// "auto", "a4", "letter", "legal", "a5" (any case) or "WxHmm" with each side
// from 10 to 5000 mm ("210x297mm", "80x200.5mm"); nothing otherwise.
std::optional<Paper> ParsePaper(const std::string& text);

// Where a page image goes: the PDF page's size, the whole-number resolution
// the PDF records, and the image's size in pixels at that resolution (the
// image is resampled to it when it differs from the page as made).
struct PageLayout {
  std::string paper;  // "A4", "Letter", "Legal", "A5", "receipt", "page" (its own size), "custom"
  double width_mm = 0.0;
  double height_mm = 0.0;
  int dpi = 300;
  cv::Size pixels;
  double WidthPoints() const { return pixels.width * 72.0 / dpi; }
  double HeightPoints() const { return pixels.height * 72.0 / dpi; }
};

// Relative difference of aspect ratios within which --paper auto takes a
// standard size (a photographed A4 page is rarely off by more than 1-2 %).
constexpr double kPaperAspectTolerance = 0.03;
// Narrow pages at least this many times as long as wide are receipts: 80 mm wide.
constexpr double kReceiptAspect = 2.0;
constexpr double kReceiptWidthMm = 80.0;
// Resolutions the PDF may record (OCR treats anything outside as wrong).
constexpr int kMinPdfDpi = 72;
constexpr int kMaxPdfDpi = 2400;

// The layout of a page image of `image` pixels on `paper`. The resolution
// keeps about as many pixels as the image has (clamped to kMinPdfDpi ..
// kMaxPdfDpi); the page's own size is taken at 300 dpi unchanged.
PageLayout ChoosePageLayout(cv::Size image, const Paper& paper);

}  // namespace rectilux::scan
