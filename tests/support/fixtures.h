// Small image files built byte by byte for reader and writer tests: formats
// that no library here writes (GIF, Photoshop), TGA headers chosen exactly,
// and JPEG files carrying an EXIF orientation. Plus temporary directories
// and whole-file helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace rectilux::testing {

using Bytes = std::vector<std::uint8_t>;

// A GIF89a with one image per frame, each covering the whole screen. Frames
// are 8-bit BGR; together they may use at most 256 distinct colours.
Bytes MakeGif(const std::vector<cv::Mat>& frames);

// A Photoshop document of an 8-bit BGR image, uncompressed RGB planes, with
// 8 or 16 bits per channel (16-bit samples are the 8-bit value times 257).
Bytes MakePsd(const cv::Mat& bgr, int depth);

// An uncompressed TGA with top-left origin: true colour (type 2) for a BGR
// image, grey (type 3) for a one-channel image.
Bytes MakeTga(const cv::Mat& image);

// Inserts an APP1 Exif segment whose only tag is Orientation (1..8) right
// after the SOI marker of a JPEG file.
Bytes WithExifOrientation(const Bytes& jpeg, int orientation);

// Encodes with OpenCV (extension such as ".png"), failing the test on error.
Bytes Encode(const std::string& extension, const cv::Mat& image,
             const std::vector<int>& params = {});

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // `name` joined to the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace rectilux::testing
