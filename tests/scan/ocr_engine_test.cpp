/*
 * Checks OCR from the language list up to a finished searchable PDF. CheckMessage turns a refused
 * list into text, so that the first two tests can compare whole messages; the other two draw pages
 * with WordPage, run recognition and search the result for the drawn words. The eng model must be
 * installed, and the PDF test also needs the poppler tools. One test changes an environment
 * variable for the whole process and puts it back before it ends.
 */
#include "scan/ocr_engine.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "scan/pdf_tools.h"
#include "scan/pdf_writer.h"
#include "support/fixtures.h"

namespace rectilux::scan {
namespace {

using testing::TempDir;
using testing::WordPage;

// An empty result means that the list was accepted. Only Failure is caught, so an exception of
// another type fails the calling test.
std::string CheckMessage(const std::string& languages) {
  try {
    CheckOcrLanguages(languages);
  } catch (const Failure& failure) {
    return failure.text();
  }
  return "";
}

TEST(OcrEngineTest, NamesTheDebianPackageOfAMissingLanguage) {
  const std::pair<const char*, const char*> packages[] = {
      {"deu", "tesseract-ocr-deu"},
      {"chi_sim", "tesseract-ocr-chi-sim"},
      {"script/Latin", "tesseract-ocr-script-latn"},
      {"script/Cyrillic", "tesseract-ocr-script-cyrl"},
  };
  // Debian package names cannot hold an underscore or a capital, so chi_sim becomes chi-sim.
  for (const auto& [language, package] : packages) EXPECT_EQ(OcrLanguagePackage(language), package);

  EXPECT_EQ(CheckMessage("eng"), "");
  EXPECT_EQ(CheckMessage("xqz"),
            "OCR language 'xqz' is not installed (install the Debian package tesseract-ocr-xqz)\n");
  // Only the missing part of the list is named, and the underscore stays in the language but not
  // in the package.
  EXPECT_EQ(CheckMessage("eng+xqz_old"),
            "OCR language 'xqz_old' is not installed (install the Debian package "
            "tesseract-ocr-xqz-old)\n");
  // These must be refused as malformed, not reported as missing: an empty part on either side of
  // the plus, a path out of the folder, a space as separator, a script without a name.
  for (const char* bad : {"", "eng+", "+eng", "../eng", "eng deu", "script/"}) {
    EXPECT_EQ(CheckMessage(bad),
              std::string("bad OCR language list: '") + bad + "' (e.g. eng or deu+eng)\n")
        << bad;
  }
}

TEST(OcrEngineTest, ModelsAreLookedUpWhereTesseractLooks) {
  TempDir empty;
  const char* old = std::getenv("TESSDATA_PREFIX");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("TESSDATA_PREFIX", empty.path().c_str(), 1);
  EXPECT_EQ(TessdataFolder(), empty.path() + "/");
  EXPECT_EQ(CheckMessage("eng"),
            "OCR language 'eng' is not installed (install the Debian package tesseract-ocr-eng)\n");
  EXPECT_THROW(OcrEngine("eng"), Failure);
  // An unset variable must become unset again, not empty. The checks above are EXPECT, not ASSERT,
  // so a failed one still gets here.
  if (old) {
    setenv("TESSDATA_PREFIX", saved.c_str(), 1);
  } else {
    unsetenv("TESSDATA_PREFIX");
  }
}

TEST(OcrEngineTest, RecognisesLargeWordsInColourAndBlackAndWhite) {
  OcrEngine engine("eng");
  const cv::Mat page = WordPage({620, 877}, {"HELLO", "WORLD"});
  EXPECT_NE(engine.Recognize(page, false, 75, "").find("HELLO"), std::string::npos);
  cv::Mat bw;
  cv::cvtColor(WordPage({620, 877}, {"PAPER", "SCAN"}), bw, cv::COLOR_BGR2GRAY);
  // Letter edges are antialiased, so the threshold is needed to leave only 0 and 255.
  cv::threshold(bw, bw, 128, 255, cv::THRESH_BINARY);
  const std::string text = engine.Recognize(bw, true, 75, "");
  EXPECT_NE(text.find("PAPER"), std::string::npos) << text;
  EXPECT_EQ(text.find("HELLO"), std::string::npos) << "the engine kept the previous page";
}

// A searchable PDF from two workers: each page's words on its own page and
// in the text file, in order; the page images are the same JPEG and CCITT
// data as without OCR.
TEST(OcrEngineTest, SearchablePdfHasEachPagesWordsOnItsOwnPage) {
  TempDir dir;
  cv::Mat bw;
  cv::cvtColor(WordPage({877, 620}, {"GAMMA"}), bw, cv::COLOR_BGR2GRAY);
  cv::threshold(bw, bw, 128, 255, cv::THRESH_BINARY);
  PdfOptions options;
  const std::vector<PdfPage> pages = {
      PreparePdfPage(WordPage({620, 877}, {"ALPHA"}), false, options),  // held as JPEG bytes only
      {WordPage({620, 877}, {"BRAVO"}, true), false},
      {bw, true},
  };
  options.ocr_languages = "eng";
  options.text_path = dir / "out.txt";
  options.jobs = 2;
  const std::string pdf = dir / "out.pdf";
  WritePdf(pages, options, pdf);

  ASSERT_EQ(testing::PdfPageCount(pdf), 3);
  const char* words[] = {"ALPHA", "BRAVO", "GAMMA"};
  for (int page = 1; page <= 3; ++page) {
    const std::string text = testing::PdfPageText(pdf, page);
    // Each word is looked for on each page, which catches swapped pages as well as text repeated
    // on a wrong one.
    for (int other = 1; other <= 3; ++other) {
      EXPECT_EQ(text.find(words[other - 1]) != std::string::npos, page == other)
          << "page " << page << ": " << text;
    }
  }
  const auto sizes = testing::PdfPageSizes(pdf, 3);
  ASSERT_EQ(sizes.size(), 3u);
  // A4 is 210 / 25.4 * 72 = 595.28 points wide; the third page is landscape, so its width is
  // 841.89.
  EXPECT_NEAR(sizes[0].width, 595.28, 0.6);
  EXPECT_NEAR(sizes[2].width, 841.89, 0.6);
  const auto images = testing::PdfImages(pdf);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].encoding, "jpeg");
  EXPECT_EQ(images[1].encoding, "jpeg");
  EXPECT_EQ(images[1].color, "gray");
  EXPECT_EQ(images[2].encoding, "ccitt");
  EXPECT_EQ(images[0].x_ppi, 75);

  const auto text = testing::ReadFileBytes(dir / "out.txt");
  const std::string all(text.begin(), text.end());
  const std::size_t alpha = all.find("ALPHA"), bravo = all.find("BRAVO"), gamma = all.find("GAMMA");
  // Checking gamma is enough: npos is the largest size_t, so a missing ALPHA or BRAVO fails a
  // comparison below.
  ASSERT_NE(gamma, std::string::npos) << all;
  EXPECT_LT(alpha, bravo);
  EXPECT_LT(bravo, gamma);
  // Three for three pages: a form feed ends each page, the last one included.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\f'), 3);
}

}  // namespace
}  // namespace rectilux::scan
