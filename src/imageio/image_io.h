// Reading the input image and writing the result with the encoder settings
// chosen from the output file's extension.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "cli/settings.h"

namespace rectilux::imageio {

// Largest image accepted on input, in pixels (2^28, e.g. 16384 x 16384, about
// 800 MB as 8-bit BGR). Larger headers are refused before any pixel buffer is
// allocated, so a small crafted file cannot exhaust memory.
constexpr long long kMaxImagePixels = 1LL << 28;

// Largest input file, in bytes: the decoders take the length as an int.
constexpr long long kMaxInputFileBytes = 0x7FFFFFFF;

// The extension of the last path component, from its last dot, with ASCII
// letters lower-cased (".JPG" -> ".jpg"); empty when the name has no dot.
std::string ExtensionKey(const std::string& path);

// Reads the input file as an 8-bit, three-channel BGR image. TGA family, GIF
// and Photoshop files (chosen by extension) go through stb_image; everything
// else through OpenCV's content-detecting decoder with EXIF orientation
// (plain JPEG files are decoded by libjpeg directly, to the same pixels).
// Throws Failure "Error: failed to read image file" on any failure.
cv::Mat ReadImage(const std::string& path);

// What the final write needs, settled before the input is read.
struct OutputPlan {
  std::string path;         // output path, byte for byte
  std::string key;          // extension key
  std::vector<int> params;  // encoder parameter list: (identifier, value) pairs
  bool tga_rle = true;      // TGA run-length encoding (off with -tga)
  bool test = false;        // -test: nothing is written
};

// Output checks: existence unless -overwrite (also with -test), extension
// key, encoder parameter list. Throws Failure with the documented messages.
OutputPlan PrepareOutput(const Settings& settings, const std::string& output_path);

// The complete output file for `image` as the plan's encoder and parameters
// make it. Throws Failure "Error: failed to write image file" when the
// encoder refuses the image.
std::vector<unsigned char> EncodeImage(const OutputPlan& plan, const cv::Mat& image);

// Writes the final image (8-bit, one or three channels) as the plan says,
// through a temporary file beside the target that is renamed over it only
// when every byte is on disk. Throws Failure "Error: failed to write image file".
void WriteImage(const OutputPlan& plan, const cv::Mat& image);

// Writes `image` to `path` in the format named by the path's extension with
// the encoder's default settings, as cv::imwrite does (used for debug
// pictures). False when no encoder takes the extension or the image, or the
// file cannot be written.
bool WriteWithDefaults(const std::string& path, const cv::Mat& image);

}  // namespace rectilux::imageio
