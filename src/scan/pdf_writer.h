// One PDF from the scanned pages: one page per image, in the given order.
//
// Colour and grey pages are JPEG-encoded once, and those bytes are embedded
// as they are (DCTDecode); black-and-white pages are stored as CCITT G4, as
// scanners store them. Without OCR the file is written by Leptonica, which
// adds nothing but the page and image objects; with OCR by Tesseract's PDF
// renderer, which puts its invisible text layer over the same image bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "scan/pdf_paper.h"

namespace rectilux::scan {

struct PdfPage {
  PdfPage() = default;
  PdfPage(cv::Mat page_image, bool is_bilevel)
      : image(std::move(page_image)), bilevel(is_bilevel) {}

  cv::Mat image;         // 8-bit BGR or grey; with `bilevel`, one channel of 0 and 255
  bool bilevel = false;  // stored as CCITT G4 (--look bw)
  // Set by PreparePdfPage: the page is already at its PDF size, and a colour
  // or grey page is held only as its JPEG bytes (`image` is then empty).
  bool prepared = false;
  PageLayout layout;
  std::vector<std::uint8_t> jpeg;
};

struct PdfOptions {
  Paper paper;  // --paper
  int jpeg_quality = 90;
  std::string ocr_languages;  // --ocr ("eng", "deu+eng"); empty: no text layer
  std::string text_path;      // --text: the recognised text too (needs OCR); empty: none
  int jobs = 1;               // worker threads (pages are prepared and recognised in parallel)
  bool force = false;         // replace existing files
};

// A finished page made ready for the PDF at once, so that only what goes
// into the file is kept until it is written: resampled to its place on
// options.paper, then JPEG-encoded (colour and grey) or kept as its 0/255
// image (bilevel). Give MakePdf / WritePdf the same options. Throws
// Failure::Error "page image has an unsupported type" or "cannot encode a
// page as JPEG".
PdfPage PreparePdfPage(const cv::Mat& image, bool bilevel, const PdfOptions& options);

// What was made, page by page.
struct PdfPageInfo {
  PageLayout layout;
  std::size_t image_bytes = 0;  // the embedded JPEG or G4 data
  std::string text;             // recognised text (with OCR)
  double ocr_seconds = 0.0;     // time of the recognition alone (with OCR)
};

// The complete PDF file for `pages`. Throws Failure::Error when there is no
// page, an image cannot be encoded, or OCR fails (missing language: see
// CheckOcrLanguages). `info`, when given, receives one entry per page.
std::vector<std::uint8_t> MakePdf(const std::vector<PdfPage>& pages, const PdfOptions& options,
                                  std::vector<PdfPageInfo>* info = nullptr);

// Makes the PDF and writes it to `path` whole or not at all (a temporary
// file beside it, renamed over it), then the text file when options name
// one (pages in order, each ended by a form feed). Without `force` an
// existing file is left alone: throws "PATH exists (--force replaces it)"
// before any work. Other failures: "cannot write PATH".
void WritePdf(const std::vector<PdfPage>& pages, const PdfOptions& options, const std::string& path,
              std::vector<PdfPageInfo>* info = nullptr);

}  // namespace rectilux::scan
