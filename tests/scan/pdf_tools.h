// Shared by the PDF and OCR tests: pages carrying large words, and the
// poppler tools (pdfinfo, pdfimages, pdftotext) that read the PDFs back.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "support/run_program.h"
#include "support/xvfb.h"

namespace rectilux::testing {

// A white page of `size` with `words`, one per line, in large black
// letters (a letter about a 20th of the page's width, or smaller for
// `letters_per_line` over 10); BGR unless `grey`.
inline cv::Mat WordPage(cv::Size size, const std::vector<std::string>& words, bool grey = false,
                        int letters_per_line = 10) {
  cv::Mat page(size, CV_8UC3, cv::Scalar(255, 255, 255));
  const double scale = size.width / (32.0 * std::max(10, letters_per_line));
  const int thickness = std::max(2, static_cast<int>(scale * 2.2));
  int y = static_cast<int>(size.height * 0.12);
  for (const std::string& word : words) {
    cv::putText(page, word, cv::Point(static_cast<int>(size.width * 0.1), y),
                cv::FONT_HERSHEY_DUPLEX, scale, cv::Scalar(20, 20, 20), thickness, cv::LINE_AA);
    y += static_cast<int>(size.height * 0.12);
  }
  if (grey) cv::cvtColor(page, page, cv::COLOR_BGR2GRAY);
  return page;
}

// Runs a poppler tool; the test fails when it is missing or fails.
inline std::string Poppler(const std::string& tool, const std::vector<std::string>& args) {
  const std::string path = FindOnPath(tool);
  if (path.empty()) {
    ADD_FAILURE() << tool << " is missing (Debian package poppler-utils)";
    return "";
  }
  RunOptions options;
  options.program = path;
  const ProgramResult result = RunProgram(args, options);
  EXPECT_EQ(result.status, 0) << tool << " failed: " << result.err;
  return result.out;
}

// "Pages:" of pdfinfo.
inline int PdfPageCount(const std::string& pdf) {
  std::istringstream lines(Poppler("pdfinfo", {pdf}));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  }
  return -1;
}

// Each page's size in points, from pdfinfo.
inline std::vector<cv::Size2d> PdfPageSizes(const std::string& pdf, int pages) {
  std::istringstream lines(Poppler("pdfinfo", {"-f", "1", "-l", std::to_string(pages), pdf}));
  std::vector<cv::Size2d> sizes;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Page", 0) != 0 || line.find(" size:") == std::string::npos) continue;
    std::istringstream fields(line.substr(line.find(" size:") + 6));
    double width = 0, height = 0;
    std::string by;
    fields >> width >> by >> height;
    sizes.emplace_back(width, height);
  }
  return sizes;
}

// One row of pdfimages -list.
struct PdfImage {
  int page = 0;
  int width = 0;
  int height = 0;
  std::string color;
  std::string encoding;  // "jpeg", "ccitt", ...
  int x_ppi = 0;
  int y_ppi = 0;
};

inline std::vector<PdfImage> PdfImages(const std::string& pdf) {
  std::istringstream lines(Poppler("pdfimages", {"-list", pdf}));
  std::vector<PdfImage> images;
  std::string line;
  int row = 0;
  while (std::getline(lines, line)) {
    if (row++ < 2) continue;  // heading and rule
    std::istringstream fields(line);
    PdfImage image;
    std::string num, type, comp, bpc, interp, object, id;
    fields >> image.page >> num >> type >> image.width >> image.height >> image.color >> comp >>
        bpc >> image.encoding >> interp >> object >> id >> image.x_ppi >> image.y_ppi;
    if (fields) images.push_back(image);
  }
  return images;
}

// The text of one page (1-based), from pdftotext.
inline std::string PdfPageText(const std::string& pdf, int page) {
  return Poppler("pdftotext", {"-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
}

}  // namespace rectilux::testing
