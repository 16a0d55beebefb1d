/*
 * Writes drawn pages with WritePdf and reads the files back with poppler to compare order, size,
 * encoding and resolution. Pages marked bilevel come out as CCITT and the others as JPEG, whether
 * they are passed as whole images or made ready by PreparePdfPage first. The optional PdfPageInfo
 * list has one entry per page in page order, and the tests hold it against what poppler reports.
 * The last test collects failure messages and checks that a refused write leaves the files on disk
 * as they were.
 */
#include "scan/pdf_writer.h"

#include <cmath>
#include <numeric>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "imageio/file_io.h"
#include "scan/pdf_tools.h"
#include "support/fixtures.h"

namespace rectilux::scan {
namespace {

using testing::PdfImages;
using testing::PdfPageCount;
using testing::PdfPageSizes;
using testing::TempDir;
using testing::WordPage;

// WordPage draws antialiased letters, so the threshold is what makes the page match its bilevel
// flag: values over 128 become 255 and the rest 0.
PdfPage BwPage(cv::Size size, const std::vector<std::string>& words) {
  cv::Mat grey = WordPage(size, words, true);
  cv::threshold(grey, grey, 128, 255, cv::THRESH_BINARY);
  return {grey, true};
}

// Colour, grey and black-and-white pages of different papers, written by
// two workers: the pages keep their order, sizes, encodings and resolutions,
// and the JPEG data goes in unchanged (the file is hardly larger than it).
TEST(PdfWriterTest, WritesOnePagePerImageInOrderWithTheirEncodings) {
  TempDir dir;
  const std::vector<PdfPage> pages = {
      {WordPage({1240, 1754}, {"colour"}), false},      // A4 at 150 dpi
      {WordPage({1275, 1650}, {"grey"}, true), false},  // Letter at 150 dpi
      BwPage({1754, 1240}, {"black"}),                  // landscape A4
      {WordPage({900, 600}, {"card"}), false},          // no standard aspect: 300 dpi
  };
  PdfOptions options;
  options.jobs = 2;
  std::vector<PdfPageInfo> info;
  const std::string pdf = dir / "out.pdf";
  WritePdf(pages, options, pdf, &info);

  ASSERT_EQ(PdfPageCount(pdf), 4);
  // Points are pixels / dpi * 72: 1240 / 150 * 72 = 595.2 for the first page, and 900 / 300 * 72 =
  // 216 for the card, which falls back to 300 dpi.
  const std::vector<cv::Size2d> expected = {
      {595.2, 841.92}, {612, 792}, {841.92, 595.2}, {216, 144}};
  const auto sizes = PdfPageSizes(pdf, 4);
  // Fatal, because the loop below indexes the list without a check of its own.
  ASSERT_EQ(sizes.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // Leptonica writes whole points: within a point (0.35 mm) of the paper.
    EXPECT_NEAR(sizes[i].width, expected[i].width, 1.0) << "page " << i + 1;
    EXPECT_NEAR(sizes[i].height, expected[i].height, 1.0) << "page " << i + 1;
  }

  const auto images = PdfImages(pdf);
  ASSERT_EQ(images.size(), 4u);
  const char* encodings[] = {"jpeg", "jpeg", "ccitt", "jpeg"};
  // The black-and-white page is listed as gray too; only its encoding tells it from the grey page.
  const char* colours[] = {"rgb", "gray", "gray", "rgb"};
  const int ppi[] = {150, 150, 150, 300};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(images[i].page, i + 1);
    EXPECT_EQ(images[i].encoding, encodings[i]) << "page " << i + 1;
    EXPECT_EQ(images[i].color, colours[i]) << "page " << i + 1;
    EXPECT_EQ(images[i].x_ppi, ppi[i]) << "page " << i + 1;
    EXPECT_EQ(images[i].y_ppi, ppi[i]) << "page " << i + 1;
    // The same width as the input shows that the page was not resampled: 1240 pixels at 150 dpi
    // already fill A4.
    EXPECT_EQ(images[i].width, pages[i].image.cols) << "page " << i + 1;
    EXPECT_EQ(info[i].layout.dpi, ppi[i]);
  }

  // The size_t start value sets the type of the sum; a plain 0 would add up in int.
  const std::size_t image_bytes = std::accumulate(
      info.begin(), info.end(), std::size_t{0},
      [](std::size_t sum, const PdfPageInfo& page) { return sum + page.image_bytes; });
  const std::size_t file_bytes = testing::ReadFileBytes(pdf).size();
  // The file must hold all the image data plus at most 1500 bytes a page, 6000 in all, so even one
  // large image stored twice would show.
  EXPECT_GT(file_bytes, image_bytes);
  EXPECT_LT(file_bytes, image_bytes + 4 * 1500)
      << "more than the page objects around the image data";
}

// pdfimages -j writes DCT images out byte for byte: what comes out is a
// JPEG of exactly the size that went in, and it decodes to the page.
TEST(PdfWriterTest, EmbedsTheJpegBytesWithoutReencoding) {
  TempDir dir;
  const cv::Mat page = WordPage({1240, 1754}, {"same", "bytes"});
  std::vector<PdfPageInfo> info;
  WritePdf({{page, false}}, PdfOptions{}, dir / "one.pdf", &info);
  // The last argument is a prefix; pdfimages adds a number counted from 000 and the extension,
  // which gives img-000.jpg.
  testing::Poppler("pdfimages", {"-j", dir / "one.pdf", dir / "img"});
  const auto jpeg = testing::ReadFileBytes(dir / "img-000.jpg");
  ASSERT_EQ(jpeg.size(), info[0].image_bytes);
  const cv::Mat decoded = cv::imdecode(jpeg, cv::IMREAD_COLOR);
  ASSERT_EQ(decoded.size(), page.size());
  // JPEG is lossy, so the pixels are compared by mean error: the L1 norm sums the differences over
  // all channels, and dividing by pixels and by 3 channels gives the average per value, which must
  // stay under 2 of 255.
  EXPECT_LT(cv::norm(decoded, page, cv::NORM_L1) / page.total() / 3, 2.0);
}

// Pages made ready as soon as they are finished (encoded once, the image
// dropped) give the same PDF pages and image data as whole page images.
TEST(PdfWriterTest, PreparedPagesGiveTheSamePages) {
  TempDir dir;
  PdfOptions options;
  // The same options go to PreparePdfPage and to both WritePdf calls, so that the two results can
  // be compared.
  options.paper = *ParsePaper("letter");
  const std::vector<PdfPage> whole = {{WordPage({1000, 1300}, {"first"}), false},
                                      BwPage({1000, 1300}, {"second"})};
  std::vector<PdfPage> prepared;
  for (const PdfPage& page : whole)
    prepared.push_back(PreparePdfPage(page.image, page.bilevel, options));
  EXPECT_TRUE(prepared[0].image.empty()) << "a colour page keeps only its JPEG bytes";
  // The black-and-white page keeps its image, already resized for the paper: letter is 279.4 /
  // 215.9 = 1.294 times as high as wide and the drawn page 1.3, so 1000 by 1300 cannot fill it
  // exactly.
  EXPECT_EQ(prepared[1].image.size(), prepared[1].layout.pixels);

  std::vector<PdfPageInfo> whole_info, prepared_info;
  WritePdf(whole, options, dir / "whole.pdf", &whole_info);
  WritePdf(prepared, options, dir / "prepared.pdf", &prepared_info);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(prepared_info[i].image_bytes, whole_info[i].image_bytes);
    EXPECT_EQ(prepared_info[i].layout.pixels, whole_info[i].layout.pixels);
    // Only the colour page carries JPEG bytes, as many as WritePdf embeds for the whole image; the
    // black-and-white page has none.
    EXPECT_EQ(prepared[i].jpeg.size(), i == 0 ? whole_info[0].image_bytes : 0u);
  }
  // Exact comparison of doubles works here because both sides are parsed from pdfinfo's rounded
  // text.
  EXPECT_EQ(PdfPageSizes(dir / "prepared.pdf", 2), PdfPageSizes(dir / "whole.pdf", 2));
  const auto images = PdfImages(dir / "prepared.pdf");
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].encoding, "jpeg");
  EXPECT_EQ(images[1].encoding, "ccitt");
}

// A given size wins over the image's own aspect: the square page and the 2 : 3 page both come out
// at 283.5 by 566.9 points.
TEST(PdfWriterTest, PaperOptionSetsEveryPageSize) {
  TempDir dir;
  PdfOptions options;
  options.paper = *ParsePaper("100x200mm");
  WritePdf({{WordPage({800, 800}, {"a"}), false}, BwPage({600, 900}, {"b"})}, options,
           dir / "p.pdf");
  for (const cv::Size2d& size : PdfPageSizes(dir / "p.pdf", 2)) {
    EXPECT_NEAR(size.width, 100 / 25.4 * 72, 1.0);
    EXPECT_NEAR(size.height, 200 / 25.4 * 72, 1.0);
  }
}

TEST(PdfWriterTest, FailuresLeaveExistingFilesAlone) {
  TempDir dir;
  const std::vector<PdfPage> pages = {{WordPage({620, 877}, {"x"}), false}};
  const std::string pdf = dir / "old.pdf";
  testing::WriteFileBytes(pdf, {'o', 'l', 'd'});

  // Gives the failure's text, or a fixed string when nothing was thrown, so a write that wrongly
  // succeeds shows up as a mismatch in the comparison.
  const auto message = [&](const std::vector<PdfPage>& list, const PdfOptions& options,
                           const std::string& path) {
    try {
      WritePdf(list, options, path);
    } catch (const Failure& failure) {
      return failure.text();
    }
    return std::string("no failure");
  };
  EXPECT_EQ(message(pages, PdfOptions{}, pdf), pdf + " exists (--force replaces it)\n");
  // Here the PDF path is free and only the text path is taken. The refusal has to come before the
  // PDF is put in place, or new.pdf would be left behind without its text.
  PdfOptions with_text;
  with_text.ocr_languages = "eng";
  with_text.text_path = pdf;
  EXPECT_EQ(message(pages, with_text, dir / "new.pdf"), pdf + " exists (--force replaces it)\n");
  EXPECT_FALSE(imageio::detail::PathExists(dir / "new.pdf"));
  EXPECT_EQ(message({}, PdfOptions{}, dir / "none.pdf"), "no page for the PDF\n");
  // 16-bit pixels are refused; the pages drawn elsewhere in these tests are 8-bit.
  EXPECT_EQ(message({{cv::Mat(10, 10, CV_16UC1), false}}, PdfOptions{}, dir / "bad.pdf"),
            "page image has an unsupported type\n");
  EXPECT_EQ(message(pages, PdfOptions{}, dir / "missing/folder.pdf"),
            "cannot write " + (dir / "missing/folder.pdf") + "\n");
  // A text path without OCR languages is an error, not an empty text file.
  PdfOptions text_only;
  text_only.text_path = dir / "t.txt";
  EXPECT_EQ(message(pages, text_only, dir / "t.pdf"), "the text file needs OCR (--ocr LANG)\n");
  // Must stay ahead of the forced write below, which replaces these three bytes.
  EXPECT_EQ(testing::ReadFileBytes(pdf), (testing::Bytes{'o', 'l', 'd'}));

  PdfOptions force;
  force.force = true;
  // The path refused at the start of the test is accepted with force, and the one page read back
  // shows that a real PDF took the old file's place.
  WritePdf(pages, force, pdf);
  EXPECT_EQ(PdfPageCount(pdf), 1);
}

}  // namespace
}  // namespace rectilux::scan
