#include "scan/pdf_paper.h"

#include <cmath>

#include <gtest/gtest.h>

namespace rectilux::scan {
namespace {

TEST(PdfPaperTest, ParsesTheDocumentedValuesAndRefusesTheRest) {
  struct Case {
    const char* text;
    Paper::Kind kind;
    double width_mm;
    double height_mm;
  };
  const Case accepted[] = {
      {"auto", Paper::Kind::kAuto, 0, 0},
      {"A4", Paper::Kind::kNamed, 210, 297},
      {"letter", Paper::Kind::kNamed, 215.9, 279.4},
      {"210x297mm", Paper::Kind::kCustom, 210, 297},
      {"80x200.5MM", Paper::Kind::kCustom, 80, 200.5},
      {"5000x10mm", Paper::Kind::kCustom, 5000, 10},
  };
  for (const Case& c : accepted) {
    const auto paper = ParsePaper(c.text);
    ASSERT_TRUE(paper) << c.text;
    EXPECT_EQ(paper->kind, c.kind) << c.text;
    EXPECT_DOUBLE_EQ(paper->width_mm, c.width_mm) << c.text;
    EXPECT_DOUBLE_EQ(paper->height_mm, c.height_mm) << c.text;
  }
  for (const char* text :
       {"", "a3", "A4 ", "x297mm", "210x297", "210x297cm", "9x297mm", "5001x10mm", "-210x297mm",
        "1e3x297mm", "210x297x3mm", "210.5.1x297mm", ".x297mm", "mm"}) {
    EXPECT_FALSE(ParsePaper(text)) << "'" << text << "'";
  }
}

TEST(PdfPaperTest, PageImageFillsThePaperAtTheRecordedResolution) {
  const Paper automatic;
  struct Case {
    cv::Size image;
    std::string paper_text;
    std::string paper;
    double width_mm;
    double height_mm;
  };
  const Case cases[] = {
      {{2480, 3508}, "auto", "A4", 210, 297},          // exact A4 at 300 dpi
      {{2000, 2800}, "auto", "A4", 210, 297},          // 1 % off A4
      {{3300, 2550}, "auto", "Letter", 279.4, 215.9},  // landscape Letter
      {{1700, 2800}, "auto", "Legal", 215.9, 355.6},
      {{1000, 1450}, "auto", "A5", 148, 210},     // nearer A5's 1.419 than A4's 1.414
      {{600, 2400}, "auto", "receipt", 80, 320},  // 1 : 4
      {{1000, 1000}, "a4", "A4", 210, 297},       // a named size in the page's orientation
      {{3000, 1000}, "letter", "Letter", 279.4, 215.9},
      {{1000, 1000}, "100x150mm", "custom", 100, 150},  // a custom size as given
  };
  for (const Case& c : cases) {
    const PageLayout layout = ChoosePageLayout(c.image, *ParsePaper(c.paper_text));
    SCOPED_TRACE(c.paper_text + " " + std::to_string(c.image.width) + "x" +
                 std::to_string(c.image.height));
    EXPECT_EQ(layout.paper, c.paper);
    EXPECT_DOUBLE_EQ(layout.width_mm, c.width_mm);
    EXPECT_DOUBLE_EQ(layout.height_mm, c.height_mm);
    // The image fills the page to within half a pixel.
    EXPECT_NEAR(layout.WidthPoints(), c.width_mm / 25.4 * 72, 36.5 / layout.dpi);
    EXPECT_NEAR(layout.HeightPoints(), c.height_mm / 25.4 * 72, 36.5 / layout.dpi);
    // About as many pixels as the page had.
    EXPECT_NEAR(static_cast<double>(layout.pixels.area()) / c.image.area(), 1.0, 0.02);
  }
  // An exact A4 page at 300 dpi is kept pixel for pixel.
  EXPECT_EQ(ChoosePageLayout({2480, 3508}, automatic).pixels, cv::Size(2480, 3508));
  EXPECT_EQ(ChoosePageLayout({2480, 3508}, automatic).dpi, 300);
}

TEST(PdfPaperTest, PageWithNoStandardAspectKeepsItsOwnSizeAt300Dpi) {
  for (const cv::Size image : {cv::Size(856, 540), cv::Size(1000, 1100), cv::Size(1000, 1800)}) {
    const PageLayout layout = ChoosePageLayout(image, Paper{});
    EXPECT_EQ(layout.paper, "page");
    EXPECT_EQ(layout.dpi, 300);
    EXPECT_EQ(layout.pixels, image);
    EXPECT_DOUBLE_EQ(layout.width_mm, image.width * 25.4 / 300);
  }
}

TEST(PdfPaperTest, ResolutionStaysWhereOcrTrustsIt) {
  // A small page on large paper is enlarged to 72 dpi; a large one on a
  // small paper reduced to 2400 dpi.
  const PageLayout small = ChoosePageLayout({200, 283}, *ParsePaper("a4"));
  EXPECT_EQ(small.dpi, kMinPdfDpi);
  EXPECT_NEAR(small.HeightPoints(), 841.89, 0.5);
  const PageLayout large = ChoosePageLayout({8000, 8000}, *ParsePaper("10x10mm"));
  EXPECT_EQ(large.dpi, kMaxPdfDpi);
  EXPECT_EQ(large.pixels, cv::Size(945, 945));
}

}  // namespace
}  // namespace rectilux::scan
