// Shared body of the image-reading fuzz targets: the input bytes are written
// to a file whose extension selects the decoding route, and ReadImage reads
// it. The only allowed outcomes are an 8-bit three-channel image within the
// pixel limit, or the one read failure.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "common/failure.h"
#include "imageio/header_probe.h"
#include "imageio/image_io.h"
#include "imageio/stb_codecs.h"

namespace rectilux::fuzz {

// A private file on a memory file system when there is one, named with the
// extension that picks the route (".tga" for stb, none for OpenCV).
inline std::string InputPath(const char* name) {
  const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/rectilux-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

// Inputs whose header claims more pixels than this are skipped: decoding a
// few bytes into up to 2^28 pixels is allowed (and tested with the whole
// program), but under the sanitizers it takes a minute per input and would
// starve the search. 2^18 pixels (512 x 512) decode in milliseconds.
constexpr long long kFuzzMaxPixels = 1LL << 18;

inline bool ClaimsTooManyPixels(const std::uint8_t* data, std::size_t size, bool stb_route) {
  long long pixels = 0;
  if (stb_route) {
    int width = 0, height = 0;
    if (imageio::detail::StbDimensions(data, size, &width, &height)) pixels = 1LL * width * height;
  } else {
    const imageio::detail::ProbeResult probe = imageio::detail::ProbeHeader(data, size);
    if (probe.has_size) {
      // Header fields can be anything: compare without overflowing.
      if (probe.width > kFuzzMaxPixels || probe.height > kFuzzMaxPixels) return true;
      if (probe.width <= 0 || probe.height <= 0) return false;
      pixels = probe.width * probe.height;
    }
  }
  return pixels > kFuzzMaxPixels;
}

inline int ReadOnce(const std::string& path, const std::uint8_t* data, std::size_t size,
                    bool stb_route) {
  if (ClaimsTooManyPixels(data, size, stb_route)) return -1;  // not added to the corpus
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
  // libFuzzer ends without running exit handlers: the file goes as soon as
  // it has been read, whatever the outcome.
  struct Remove {
    const std::string& path;
    ~Remove() { std::remove(path.c_str()); }
  } remove_after{path};
  try {
    const cv::Mat image = imageio::ReadImage(path);
    if (image.type() != CV_8UC3 || image.rows < 1 || image.cols < 1 || !image.isContinuous() ||
        static_cast<long long>(image.rows) * image.cols > imageio::kMaxImagePixels) {
      std::abort();
    }
  } catch (const Failure& failure) {
    if (failure.text() != "Error: failed to read image file\n" || failure.status() != 1)
      std::abort();
  }
  return 0;
}

inline void Quiet() { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT); }

}  // namespace rectilux::fuzz

// The two libFuzzer entry points of a ReadImage target: each input is
// written to FILE_NAME (its extension picks the route) and read.
#define RECTILUX_READ_FUZZ_TARGET(FILE_NAME, STB_ROUTE)                               \
  namespace {                                                                         \
  const std::string& FuzzInputPath() {                                                \
    static const std::string path = rectilux::fuzz::InputPath(FILE_NAME);             \
    return path;                                                                      \
  }                                                                                   \
  }                                                                                   \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                                \
    rectilux::fuzz::Quiet();                                                          \
    return 0;                                                                         \
  }                                                                                   \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    return rectilux::fuzz::ReadOnce(FuzzInputPath(), data, size, STB_ROUTE);          \
  }
