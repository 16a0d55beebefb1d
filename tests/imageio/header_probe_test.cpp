/*
 * Checks that ProbeHeader finds format and size from header bytes, using one 37x23 image stored in
 * many formats. The sides differ, so swapped fields would show. Most inputs come from Encode; two
 * TIFF variants and the extended WebP are written by hand as bare headers without pixel data. The
 * last checks feed cut or foreign bytes, which must give no size or no format.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_test_util.h"
#include "imageio/header_probe.h"
#include "support/fixtures.h"

namespace rectilux::testing {
namespace {

using imageio::detail::ProbedFormat;
using imageio::detail::ProbeHeader;

// The size check before decoding depends on reading the right size from
// every kind of header the OpenCV route accepts.
TEST(ProbeHeader, FindsFormatAndSizeInEveryAcceptedHeader) {
  const cv::Mat image = Pattern(37, 23);
  const Bytes big_endian_tiff = {'M', 'M', 0, 42, 0, 0, 0, 8,  // header, directory at 8
                                 0,   2,                       // two entries
                                 1,   0,   0, 3,  0, 0, 0, 1, 0, 37, 0, 0,   // width, SHORT
                                 1,   1,   0, 4,  0, 0, 0, 1, 0, 0,  0, 23,  // length, LONG
                                 0,   0,   0, 0};
  const Bytes big_tiff = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0,  0, 0, 0,  // directory at 16
                          2,   0,   0,  0, 0, 0, 0, 0,                            // two entries
                          0,   1,   16, 0, 1, 0, 0, 0, 0,  0, 0, 0, 37, 0, 0, 0, 0, 0, 0, 0,
                          1,   1,   3,  0, 1, 0, 0, 0, 0,  0, 0, 0, 23, 0, 0, 0, 0, 0, 0, 0};
  // The RIFF size 22 counts "WEBP" (4), the chunk header (8) and its payload (10). The canvas
  // sides are stored minus one in 24 bits, so 36 and 22 mean 37x23.
  const Bytes extended_webp = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8',
                               'X', 10,  0,   0,   0,  0, 0, 0, 0,   36,  0,   0,   22,  0,   0};
  struct Case {
    std::string name;
    Bytes bytes;
    ProbedFormat format;
  };
  // Orientation 6 swaps the sides for display, yet 37x23 is expected here: the probe reports the
  // stored size. WebP quality 101 is above 100, which selects lossless coding.
  const std::vector<Case> cases = {
      {"png", Encode(".png", image), ProbedFormat::Png},
      {"jpeg", Encode(".jpg", image), ProbedFormat::Jpeg},
      {"progressive jpeg with exif", WithExifOrientation(Encode(".jpg", image, {2, 1}), 6),
       ProbedFormat::Jpeg},
      {"bmp", Encode(".bmp", image), ProbedFormat::Bmp},
      {"little-endian tiff", Encode(".tif", image), ProbedFormat::Tiff},
      {"big-endian tiff", big_endian_tiff, ProbedFormat::Tiff},
      {"bigtiff", big_tiff, ProbedFormat::Tiff},
      {"lossy webp", Encode(".webp", image, {64, 80}), ProbedFormat::WebP},
      {"lossless webp", Encode(".webp", image, {64, 101}), ProbedFormat::WebP},
      {"extended webp", extended_webp, ProbedFormat::WebP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto probe = ProbeHeader(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(probe.format, c.format);
    EXPECT_TRUE(probe.has_size);
    EXPECT_EQ(probe.width, 37);
    EXPECT_EQ(probe.height, 23);
  }
  // Cut headers give no size; unknown content gives no format.
  const Bytes png = Encode(".png", image);
  // A PNG holds its width in bytes 16 to 19 and its height from byte 20, so this cut keeps only
  // the width.
  EXPECT_FALSE(ProbeHeader(png.data(), 20).has_size);
  const Bytes jpeg = Encode(".jpg", image);
  EXPECT_FALSE(ProbeHeader(jpeg.data(), 30).has_size);
  const Bytes netpbm = {'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3};
  EXPECT_EQ(ProbeHeader(netpbm.data(), netpbm.size()).format, ProbedFormat::Unknown);
}

}  // namespace
}  // namespace rectilux::testing
