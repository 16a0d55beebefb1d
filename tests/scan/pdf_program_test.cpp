// rectilux-scan -o FILE.pdf, run as a program on generated phone photos of
// pages with large words, turned by quarter turns, read back with poppler.
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scan/pdf_tools.h"
#include "support/fixtures.h"
#include "support/run_program.h"

namespace rectilux::testing {
namespace {

std::string ScanProgram() {
  const std::string rectilux = ProgramPath();
  return rectilux.substr(0, rectilux.find_last_of('/') + 1) + "rectilux-scan";
}

ProgramResult Scan(const std::vector<std::string>& args) {
  RunOptions options;
  options.program = ScanProgram();
  options.timeout_seconds = 600;
  return RunProgram(args, options);
}

// A photo of an A4 page carrying `words`, seen at a slight angle on a dark,
// noisy desk, then turned clockwise by `turn` degrees as a phone held
// sideways or upside down takes it.
std::string WritePhoto(const TempDir& dir, const std::string& name,
                       const std::vector<std::string>& words, int turn) {
  std::vector<std::string> lines = words;
  for (const char* line :
       {"Total amount", "Payment due", "Thank you", "Account number", "Reference"}) {
    lines.push_back(line);
  }
  const cv::Mat page = WordPage({700, 990}, lines, false, 12);
  cv::Mat photo(900, 1200, CV_8UC3);
  cv::randn(photo, cv::Scalar(60, 75, 95), cv::Scalar(12, 12, 12));
  // An A4 sheet turned by 1.5 degrees.
  const std::vector<cv::Point2f> from = {{0, 0}, {700, 0}, {0, 990}, {700, 990}};
  const std::vector<cv::Point2f> to = {
      {330, 60}, {879.8f, 74.4f}, {309.6f, 837.7f}, {859.4f, 852.1f}};
  cv::warpPerspective(page, photo, cv::getPerspectiveTransform(from, to), photo.size(),
                      cv::INTER_AREA, cv::BORDER_TRANSPARENT);
  if (turn == 90) cv::rotate(photo, photo, cv::ROTATE_90_CLOCKWISE);
  if (turn == 180) cv::rotate(photo, photo, cv::ROTATE_180);
  if (turn == 270) cv::rotate(photo, photo, cv::ROTATE_90_COUNTERCLOCKWISE);
  const std::string path = dir / name;
  EXPECT_TRUE(cv::imwrite(path, photo, {cv::IMWRITE_JPEG_QUALITY, 92}));
  return path;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Four photos turned 0, 90, 180 and 270 degrees and one unreadable file: the
// unreadable one is named and left out (status 1); each other photo is one
// upright, searchable A4 page, in argument order, with its words on its own
// page of the PDF and of the text file.
TEST(PdfProgramTest, SearchablePdfOfTurnedPhotosLeavesTheUnreadableOneOut) {
  TempDir dir;
  const std::vector<std::string> words = {"Northern", "Eastern", "Southern", "Western"};
  std::vector<std::string> photos;
  for (int i = 0; i < 4; ++i) {
    photos.push_back(
        WritePhoto(dir, "photo" + std::to_string(i) + ".jpg", {words[i] + " office"}, 90 * i));
  }
  const std::string broken = dir / "broken.jpg";
  WriteFileBytes(broken, {0xFF, 0xD8, 0xFF, 0xE0, 'n', 'o', 't'});
  photos.insert(photos.begin() + 2, broken);

  std::vector<std::string> args = photos;
  for (const char* arg : {"-o", "", "--ocr", "eng", "--text", "", "-j", "2"}) args.push_back(arg);
  args[photos.size() + 1] = dir / "scan.pdf";
  args[photos.size() + 5] = dir / "scan.txt";
  const ProgramResult r = Scan(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("rectilux-scan: " + broken + ": "), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

  const std::string pdf = dir / "scan.pdf";
  ASSERT_EQ(PdfPageCount(pdf), 4);
  for (const cv::Size2d& size : PdfPageSizes(pdf, 4)) {
    EXPECT_NEAR(size.width, 595.28, 0.6);  // A4: the page's aspect, portrait once upright
    EXPECT_NEAR(size.height, 841.89, 0.6);
  }
  for (const PdfImage& image : PdfImages(pdf)) EXPECT_EQ(image.encoding, "jpeg");
  for (int page = 1; page <= 4; ++page) {
    const std::string text = PdfPageText(pdf, page);
    for (int other = 0; other < 4; ++other) {
      EXPECT_EQ(text.find(words[other]) != std::string::npos, other == page - 1)
          << "page " << page << ": " << text;
    }
  }
  const Bytes bytes = ReadFileBytes(dir / "scan.txt");
  const std::string text(bytes.begin(), bytes.end());
  std::size_t at = 0;
  for (const std::string& word : words) {
    const std::size_t found = text.find(word, at);
    ASSERT_NE(found, std::string::npos) << word << " in order in " << text;
    at = found;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 4);
}

TEST(PdfProgramTest, BlackAndWhitePagesAreCcittOnTheChosenPaper) {
  TempDir dir;
  const std::string a = WritePhoto(dir, "a.jpg", {"ONE"}, 0);
  const std::string b = WritePhoto(dir, "b.jpg", {"TWO"}, 0);
  // The photos are upright and must stay so: under a quarter turn the
  // pages would come out as landscape letter pages.
  const ProgramResult r = Scan({a, b, "--look", "bw", "--paper", "letter", "-o", dir / "bw.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(PdfPageCount(dir / "bw.pdf"), 2);
  for (const cv::Size2d& size : PdfPageSizes(dir / "bw.pdf", 2)) {
    EXPECT_NEAR(size.width, 612, 1.0);
    EXPECT_NEAR(size.height, 792, 1.0);
  }
  const auto images = PdfImages(dir / "bw.pdf");
  ASSERT_EQ(images.size(), 2u);
  for (const PdfImage& image : images) {
    EXPECT_EQ(image.encoding, "ccitt");
    EXPECT_EQ(image.x_ppi, image.y_ppi);
    EXPECT_NEAR(image.width * 72.0 / image.x_ppi, 612, 1.0);
  }
}

TEST(PdfProgramTest, FailuresWriteNoPdfAndDamageNothing) {
  TempDir dir;
  const std::string photo = WritePhoto(dir, "p.jpg", {"WORD"}, 0);
  const std::string junk = dir / "junk.jpg";
  WriteFileBytes(junk, {'j', 'u', 'n', 'k'});
  const std::string existing = dir / "old.pdf";
  WriteFileBytes(existing, {'o', 'l', 'd'});

  // No page succeeded: no PDF.
  ProgramResult r = Scan({junk, dir / "missing.jpg", "-o", dir / "none.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rectilux-scan: " + junk + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(dir / "none.pdf" + ": no page to write, no PDF written\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(Exists(dir / "none.pdf"));

  // Errors found before any photo is read.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{photo, "-o", existing},
       1,
       "rectilux-scan: " + existing + " exists (--force replaces it)\n"},
      {{photo, "-o", dir / "t.pdf", "--ocr", "eng", "--text", existing},
       1,
       "rectilux-scan: " + existing + " exists (--force replaces it)\n"},
      {{photo, "-o", dir / "d.pdf", "--ocr", "eng+xqz"},
       1,
       "rectilux-scan: OCR language 'xqz' is not installed (install the Debian package "
       "tesseract-ocr-xqz)\n"},
      {{photo, "-o", dir / "d.pdf", "--ocr", "../eng"},
       1,
       "rectilux-scan: bad OCR language list: '../eng' (e.g. eng or deu+eng)\n"},
      {{photo, "-o", dir / "out/", "--ocr", "eng"}, 2, "--ocr and --text need a PDF output"},
      {{photo, "-o", dir / "d.pdf", "--text", dir / "d.txt"}, 2, "--text needs --ocr LANG"},
      {{photo, "-o", dir / "d.pdf", "--paper", "a3"}, 2, "a3"},
  };
  for (const Case& c : cases) {
    r = Scan(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFileBytes(existing), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(Exists(dir / "d.pdf"));
  EXPECT_FALSE(Exists(dir / "t.pdf"));

  r = Scan({photo, "-o", existing, "--force", "--paper", "150x150mm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PdfPageCount(existing), 1);
  EXPECT_NEAR(PdfPageSizes(existing, 1).at(0).width, 425.2, 1.0);
}

}  // namespace
}  // namespace rectilux::testing
