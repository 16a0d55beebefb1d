// Reading the input image: the stb route for the TGA family, GIF and
// Photoshop files, OpenCV's in-memory decoder for everything else.
#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>  // flag values only; the library is loaded on demand
#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "imageio/codec_library.h"
#include "imageio/file_io.h"
#include "imageio/header_probe.h"
#include "imageio/image_io.h"
#include "imageio/jpeg_reader.h"
#include "imageio/quiet_stderr.h"
#include "imageio/stb_codecs.h"

namespace rectilux::imageio {

namespace {

Failure ReadFailure() { return Failure::Error("Error: failed to read image file"); }

bool IsStbKey(const std::string& key) {
  static const std::array<const char*, 7> kKeys = {".tga", ".vda", ".icb", ".vst",
                                                   ".gif", ".psd", ".pdd"};
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

bool SizeAcceptable(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
         width * height <= kMaxImagePixels;
}

// GIF, Photoshop or TGA content, whichever stb recognises.
cv::Mat DecodeWithStb(const std::vector<std::uint8_t>& bytes) {
  int width = 0, height = 0;
  if (detail::StbDimensions(bytes.data(), bytes.size(), &width, &height) &&
      !SizeAcceptable(width, height)) {
    return {};
  }
  unsigned char* pixels = detail::StbDecodeRgb(bytes.data(), bytes.size(), &width, &height);
  if (pixels == nullptr) return {};
  cv::Mat result;
  if (SizeAcceptable(width, height)) {
    try {
      const cv::Mat rgb(height, width, CV_8UC3, pixels);
      cv::cvtColor(rgb, result, cv::COLOR_RGB2BGR);
    } catch (const cv::Exception&) {
      result.release();
    } catch (const std::bad_alloc&) {
      result.release();
    }
  }
  detail::StbFree(pixels);
  return result;
}

// BMP, JPEG, PNG, TIFF or WebP content, recognised by its signature. The
// size in the header is checked before any pixels are allocated; JPEG files
// are turned upright by their EXIF orientation. Plain JPEG files are decoded
// with libjpeg directly (to the same pixels); everything else, and every
// JPEG file the direct decoder declines, goes to OpenCV's decoder, whose
// library is loaded on first use.
cv::Mat DecodeWithOpenCv(const std::vector<std::uint8_t>& bytes) {
  const detail::ProbeResult probe = detail::ProbeHeader(bytes.data(), bytes.size());
  if (probe.format == detail::ProbedFormat::Unknown || !probe.has_size ||
      !SizeAcceptable(probe.width, probe.height)) {
    return {};
  }
  cv::Mat result;
  if (probe.format == detail::ProbedFormat::Jpeg &&
      detail::DecodeJpeg(bytes.data(), bytes.size(), kMaxImagePixels, &result)) {
    return result;
  }
  try {
    const detail::QuietStderr quiet;
    const detail::CodecFunctions* codecs = detail::CodecLibrary();
    if (codecs == nullptr) return {};
    const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8UC1,
                         const_cast<std::uint8_t*>(bytes.data()));
    result = codecs->imdecode(buffer, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
  return result;
}

}  // namespace

std::string ExtensionKey(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < name_start) return {};
  std::string key = path.substr(dot);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

cv::Mat ReadImage(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!detail::ReadWholeFile(path, static_cast<std::size_t>(kMaxInputFileBytes), &bytes) ||
      bytes.empty()) {
    throw ReadFailure();
  }
  cv::Mat image = IsStbKey(ExtensionKey(path)) ? DecodeWithStb(bytes) : DecodeWithOpenCv(bytes);
  bytes.clear();
  bytes.shrink_to_fit();
  if (image.empty() || image.type() != CV_8UC3 || image.rows < 1 || image.cols < 1) {
    throw ReadFailure();
  }
  if (!image.isContinuous()) image = image.clone();
  return image;
}

}  // namespace rectilux::imageio
