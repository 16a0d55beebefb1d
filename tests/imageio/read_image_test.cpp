/*
 * Builds image files in memory, writes them to a temporary directory and reads them back through
 * ReadImage, comparing the result with the pixels that went in. Successful reads must give
 * continuous 8-bit BGR whatever the depth, channel count or alpha of the source, with JPEGs turned
 * upright. The failure cases use missing, damaged or forged files and demand one fixed Failure and
 * a silent error stream. ExtensionKey is checked apart, on plain strings without files.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "image_test_util.h"
#include "imageio/image_io.h"
#include "support/fixtures.h"

namespace rectilux::testing {
namespace {

using imageio::ExtensionKey;
using imageio::ReadImage;

// A dot in a directory name does not count, so in.dir/scan has an empty key, while a leading dot
// in the last component does. A trailing dot gives the key ".", which differs from the empty one.
TEST(ExtensionKey, TakesTheLastDotOfTheLastComponentInLowerCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"scan.TGA", ".tga"},  {"photo.JPG", ".jpg"}, {"dir/archive.tar.Gz", ".gz"}, {"scan", ""},
      {"in.dir/scan", ""},   {"/a.b/c.d/", ""},     {".hidden", ".hidden"},        {"name.", "."},
      {"стр.ÄPNG", ".Äpng"},  // only the letters A to Z are lowered
      {"x.WebP", ".webp"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(ExtensionKey(path), key) << path;
}

cv::Mat Grey(const cv::Mat& bgr) {
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

// Repeats the grey value in three channels, which is what the reader must return for a one-channel
// file.
cv::Mat GreyAsBgr(const cv::Mat& grey) {
  cv::Mat bgr;
  cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
  return bgr;
}

cv::Mat Deep(const cv::Mat& image) {
  cv::Mat deep;
  // The factor 257 repeats the byte in both halves of the 16-bit value: 200 becomes 51400, or
  // 0xC8C8, and 255 becomes 65535. Reducing to 8 bits can therefore give the original back
  // exactly.
  image.convertTo(deep, CV_16U, 257);
  return deep;
}

struct ReadCase {
  std::string name;  // file name inside the test directory
  Bytes bytes;
  cv::Mat expected;      // BGR
  // Cases that leave this out demand an exact match; only the JPEG ones set it.
  double tolerance = 0;  // largest channel difference allowed
};

TEST(ReadImage, DecodesEveryFormatToContinuousEightBitBgr) {
  const cv::Mat pattern = Pattern();
  // A flat second frame of the same size, so returning it in place of the first would show as a
  // difference.
  const cv::Mat other = cv::Mat(pattern.size(), CV_8UC3, cv::Scalar(200, 100, 50));
  cv::Mat with_alpha;
  cv::cvtColor(pattern, with_alpha, cv::COLOR_BGR2BGRA);
  // Sets colour and alpha to zero where the grey value is above 100. The expected image is
  // therefore black there, and a reader that blended onto a white background would fail.
  with_alpha.setTo(cv::Scalar(0, 0, 0, 0),
                   Grey(pattern) > 100);  // transparent pixels keep their colour channels
  cv::Mat alpha_dropped;
  cv::cvtColor(with_alpha, alpha_dropped, cv::COLOR_BGRA2BGR);
  const cv::Mat smooth(48, 64, CV_8UC3, cv::Scalar(40, 120, 220));
  const Bytes tga = MakeTga(pattern);
  const Bytes png = Encode(".png", pattern);
  const Bytes jpeg = Encode(".jpg", smooth, {1, 100});

  const std::vector<ReadCase> cases = {
      {"colour.tga", tga, pattern},
      {"COLOUR.TGA", tga, pattern},
      {"colour.vda", tga, pattern},
      {"colour.icb", tga, pattern},
      {"colour.Vst", tga, pattern},
      {"grey.tga", MakeTga(Grey(pattern)), GreyAsBgr(Grey(pattern))},
      {"still.gif", MakeGif({pattern}), pattern},
      {"ANIMATED.GIF", MakeGif({pattern, other}), pattern},  // first frame
      {"doc.psd", MakePsd(pattern, 8), pattern},
      {"doc.pdd", MakePsd(pattern, 16), pattern},  // 16 bits per channel reduced to 8
      {"grey.png", Encode(".png", Grey(pattern)), GreyAsBgr(Grey(pattern))},
      {"alpha.png", Encode(".png", with_alpha), alpha_dropped},
      {"deep.png", Encode(".png", Deep(pattern)), pattern},
      {"deep.tif", Encode(".tif", Deep(pattern)), pattern},
      {"grey.tiff", Encode(".tiff", Grey(pattern)), GreyAsBgr(Grey(pattern))},
      {"image.bmp", Encode(".bmp", pattern), pattern},
      {"lossless.webp", Encode(".webp", pattern, {64, 101}), pattern},
      {"photo.JPG", jpeg, smooth, 3},
      {"picture.bmp", jpeg, smooth, 3},  // the content decides, not the name
      {"scan", png, pattern},
      {"in.dir/scan", png, pattern},
      {"сканы 📄/страница🙂.png", png, pattern},
      {"сканы 📄/страница🙂.TGA", tga, pattern},
  };
  TempDir dir;
  // Some case names contain a directory, so both directories are made before the loop writes into
  // them.
  ASSERT_EQ(::mkdir((dir / "in.dir").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "сканы 📄").c_str(), 0755), 0);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir / c.name, c.bytes);
    const cv::Mat image = ReadImage(dir / c.name);
    EXPECT_EQ(image.type(), CV_8UC3);
    EXPECT_TRUE(image.isContinuous());
    EXPECT_LE(MaxDifference(image, c.expected), c.tolerance);
  }
}

TEST(ReadImage, TurnsJpegUprightByItsExifOrientation) {
  // Quadrants, 32 x 16 pixels each: red, green / blue, white.
  cv::Mat stored(32, 64, CV_8UC3);
  // Scalars are in BGR order, so (0, 0, 255) is red.
  stored(cv::Rect(0, 0, 32, 16)).setTo(cv::Scalar(0, 0, 255));
  stored(cv::Rect(32, 0, 32, 16)).setTo(cv::Scalar(0, 255, 0));
  stored(cv::Rect(0, 16, 32, 16)).setTo(cv::Scalar(255, 0, 0));
  stored(cv::Rect(32, 16, 32, 16)).setTo(cv::Scalar(255, 255, 255));
  const Bytes jpeg = Encode(".jpg", stored, {1, 100});

  struct Case {
    int orientation;
    int rotate;  // cv::rotate code that turns the stored grid upright; -1 = none
  };
  // With orientation 6 the stored 64 x 32 grid becomes 32 x 64 by a clockwise turn: the blue
  // quadrant moves from bottom left to top left, and red from top left to top right.
  const std::vector<Case> cases = {{1, -1},
                                   {3, cv::ROTATE_180},
                                   {6, cv::ROTATE_90_CLOCKWISE},
                                   {8, cv::ROTATE_90_COUNTERCLOCKWISE}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    WriteFileBytes(dir / "turned.jpg", WithExifOrientation(jpeg, c.orientation));
    const cv::Mat image = ReadImage(dir / "turned.jpg");
    cv::Mat expected;
    if (c.rotate >= 0) {
      cv::rotate(stored, expected, c.rotate);
    } else {
      expected = stored;
    }
    // Must stop here on a mismatch, since the points below are taken from the expected size and
    // could lie outside a smaller image.
    ASSERT_EQ(image.size(), expected.size());
    // Compare quadrant centres only: JPEG blurs the borders between them.
    for (const cv::Point p : {cv::Point(expected.cols / 4, expected.rows / 4),
                              cv::Point(expected.cols * 3 / 4, expected.rows / 4),
                              cv::Point(expected.cols / 4, expected.rows * 3 / 4),
                              cv::Point(expected.cols * 3 / 4, expected.rows * 3 / 4)}) {
      const cv::Vec3b got = image.at<cv::Vec3b>(p), want = expected.at<cv::Vec3b>(p);
      // Widened to double first because subtraction on byte vectors saturates: 10 - 20 would give
      // 0 and hide the difference.
      EXPECT_LE(cv::norm(cv::Vec3d(got) - cv::Vec3d(want), cv::NORM_INF), 8) << p;
    }
  }
}

// Overwrites the size in the header of a 1 x 1 PNG. The width starts at byte 16, after the 8-byte
// signature and the chunk's length and type, and the height at byte 20, both big-endian: 20000 is
// stored as 00 00 4E 20.
Bytes PngHeaderOnly(unsigned width, unsigned height) {
  Bytes png = Encode(".png", Pattern(1, 1));
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  return png;
}

TEST(ReadImage, EveryFailureGivesTheOneMessageAndPrintsNothingElse) {
  const Bytes png = Encode(".png", Pattern());
  const Bytes jpeg = Encode(".jpg", Pattern(64, 64));
  Bytes damaged_png = png;
  damaged_png[40] ^= 0xFF;  // inside the image data: the chunk check fails
  Bytes huge_gif = MakeGif({Pattern(2, 2)});
  huge_gif[6] = huge_gif[7] = huge_gif[8] = huge_gif[9] = 0xFF;  // 65535 x 65535 screen
  Bytes huge_tga = MakeTga(Pattern(2, 2));
  // TGA keeps the width in bytes 12 and 13 and the height in 14 and 15, so this claims 65535 x
  // 65535.
  huge_tga[12] = huge_tga[13] = huge_tga[14] = huge_tga[15] = 0xFF;
  Bytes huge_bmp = Encode(".bmp", Pattern(2, 2));
  // Width and height are little-endian from bytes 18 and 22, so this sets the third byte of each:
  // 2 becomes 0x7F0002, or 8323074.
  huge_bmp[20] = huge_bmp[24] = 0x7F;  // about 2^30 x 2^30 pixels

  const std::vector<std::pair<std::string, Bytes>> files = {
      {"empty.png", {}},
      {"empty.tga", {}},
      {"empty", {}},
      {"png.gif", png},                    // stb reads no PNG
      {"tga.d/scan", MakeTga(Pattern())},  // no extension: OpenCV route, no TGA there
      {"garbage.jpg", Bytes(300, 0x5A)},
      {"truncated.png", Bytes(png.begin(), png.begin() + 40)},
      {"damaged.png", damaged_png},
      {"netpbm.ppm", Bytes{'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3}},
      {"zero.png", PngHeaderOnly(0, 0)},
      {"bomb.png", PngHeaderOnly(20000, 20000)},  // over 2^28 pixels
      {"bomb.gif", huge_gif},
      {"bomb.tga", huge_tga},
      {"bomb.bmp", huge_bmp},
  };
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "tga.d").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "folder.png").c_str(), 0755), 0);
  // These need no file contents: two names that do not exist and a directory with an image
  // extension.
  std::vector<std::string> paths = {dir / "missing.png", dir / "missing.tga", dir / "folder.png"};
  for (const auto& [name, bytes] : files) {
    WriteFileBytes(dir / name, bytes);
    paths.push_back(dir / name);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ::testing::internal::CaptureStderr();
    const Failure failure = CatchFailure([&] { ReadImage(path); });
    // Ends the capture before the next path begins one, as gtest allows a single stderr capture at
    // a time.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failure.text(), "Error: failed to read image file\n");
    EXPECT_EQ(failure.stream(), Stream::Err);
    EXPECT_EQ(failure.status(), 1);
    // The message travels inside the Failure; ReadImage itself must print nothing.
    EXPECT_EQ(printed, "");
  }

  // A JPEG cut in half still decodes (the missing rows come out grey), but
  // libjpeg's complaint about it must not reach the error stream.
  WriteFileBytes(dir / "cut.jpg",
                 Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)));
  ::testing::internal::CaptureStderr();
  // Only the size is compared, since the rows that were cut off cannot match the pattern.
  EXPECT_EQ(ReadImage(dir / "cut.jpg").size(), cv::Size(64, 64));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace rectilux::testing
