// The floor of each batch path: the bare sequence of library calls the path
// needs (read, decode, resize, grey, blur, Canny, Hough, warp, tone calls,
// encode, write), without the program's own copies, checks, conversions or
// its durable write (no fsync). The corner choice from the Hough segments
// reuses the program's arithmetic on a few dozen segments. Where the
// program has a faster form of a library call with the same bytes, the
// floor uses it too, so that the floor stays the fastest way to make the
// output: JPEG files are decoded and encoded by the thin libjpeg wrappers
// (BGR rows straight from and into libjpeg), PNG files by the libpng
// wrapper, and the Lanczos warp is the vector loop.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace rectilux::bench {

// The values of a default run (-procw 1000, -gblur 3, -canny 1, -line 100,
// -hvdeg 45,90, -inter lanczos4, -jpg 95, -png 3).
struct FloorOptions {
  int procw = 1000;
  int gblur = 3;
  int line_threshold = 100;
  double hv_degree = 45;
  double hv_range = 90;
  int interpolation = 4;
  int jpeg_quality = 95;
  int png_level = 3;
};

// Reads and decodes a file (8-bit BGR).
cv::Mat FloorRead(const std::string& path);
// Detection chain and warp of a decoded photo.
cv::Mat FloorStraighten(const cv::Mat& image, const FloorOptions& o);
// -autocont=0 -levels (defaults) -bin=256 on a straightened image: one channel.
cv::Mat FloorTone(const cv::Mat& image);
// Encodes by extension (".jpg" with the quality, ".png" with the level) and
// writes the file.
void FloorWrite(const std::string& path, const cv::Mat& image, const FloorOptions& o);

// Whole paths: 'a' conversion, 'b' straightening to JPEG, 'c' straightening
// and tone to PNG.
void FloorPath(char path, const std::string& in, const std::string& out, const FloorOptions& o);

}  // namespace rectilux::bench
