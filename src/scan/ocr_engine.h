// Text recognition for the PDF text layer: one Tesseract engine per worker,
// its models loaded once and used for every page the worker takes.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace tesseract {
class TessBaseAPI;
}

namespace rectilux::scan {

// The folder Tesseract's models are read from: $TESSDATA_PREFIX when set,
// else Debian's tessdata folder. Ends with '/'.
std::string TessdataFolder();

// The Debian package that installs the model of one language ("deu" ->
// "tesseract-ocr-deu", "chi_sim" -> "tesseract-ocr-chi-sim",
// "script/Latin" -> "tesseract-ocr-script-latn").
std::string OcrLanguagePackage(const std::string& language);

// Checks an --ocr value ("eng", "deu+eng") before any work is done: throws
// Failure::Error "bad OCR language list: ..." for a malformed value and
// "OCR language 'deu' is not installed (install the Debian package
// tesseract-ocr-deu)" for the first language without a model.
void CheckOcrLanguages(const std::string& languages);

// Tesseract's and Leptonica's own messages go nowhere (they would print to
// the terminal). Process-wide; safe to call from several threads.
void SilenceOcrLibraries();

// One recognition engine. Not thread-safe: each worker owns one.
class OcrEngine {
 public:
  // Loads the models of `languages` ("eng", "deu+eng"). Throws the messages
  // of CheckOcrLanguages, or Failure::Error "cannot load OCR language ..."
  // when Tesseract refuses the models.
  explicit OcrEngine(const std::string& languages);
  ~OcrEngine();
  OcrEngine(const OcrEngine&) = delete;
  OcrEngine& operator=(const OcrEngine&) = delete;

  // Recognises a page: 8-bit BGR or grey, or with `bilevel` 0/255 (taken as
  // one bit per pixel), whose resolution is `dpi`. `image_file` names an
  // encoded copy of the same page (a JPEG file) that a PDF renderer may
  // embed as it is; empty when there is none. Returns the page's text
  // (UTF-8, lines ended by '\n'). The engine keeps the page and its results
  // for api() until the next call.
  std::string Recognize(const cv::Mat& page, bool bilevel, int dpi, const std::string& image_file);

  // The engine holding the last page, for Tesseract's PDF renderer.
  tesseract::TessBaseAPI& api();

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace rectilux::scan
