// Output checks, encoder choice and writing of the result.
#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "imageio/codec_library.h"
#include "imageio/file_io.h"
#include "imageio/image_io.h"
#include "imageio/jpeg_writer.h"
#include "imageio/png_writer.h"
#include "imageio/stb_codecs.h"

namespace rectilux::imageio {

namespace {

// Encoder parameter identifiers (OpenCV's, plus 9 for the JPEG subsampling code).
constexpr int kJpegQuality = 1;
constexpr int kJpegProgressive = 2;
constexpr int kJpegOptimize = 3;
constexpr int kJpegSubsampling = 9;
constexpr int kPngCompression = 16;
// WebP and TIFF lists are handed to OpenCV unchanged, so these numbers have to stay the ones it
// defines; JPEG and PNG lists are read back here through ParamOr.
constexpr int kWebpQuality = 64;
constexpr int kTiffCompression = 259;

Failure WriteFailure() { return Failure::Error("Error: failed to write image file"); }

bool IsOneOf(const std::string& key, std::initializer_list<const char*> keys) {
  return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
}

bool IsTgaKey(const std::string& key) { return IsOneOf(key, {".tga", ".vda", ".icb", ".vst"}); }
bool IsJpegKey(const std::string& key) { return IsOneOf(key, {".jpeg", ".jpg", ".jpe"}); }
bool IsTiffKey(const std::string& key) { return IsOneOf(key, {".tiff", ".tif"}); }

// Value of parameter `id` in the (identifier, value) list, or `fallback`.
int ParamOr(const std::vector<int>& params, int id, int fallback) {
  // The bound on i + 1 skips an identifier left without a value and copes with an empty list. The
  // first match wins: in {1, 90, 3, 0}, id 3 gives 0 and id 9 the fallback.
  for (std::size_t i = 0; i + 1 < params.size(); i += 2) {
    if (params[i] == id) return params[i + 1];
  }
  return fallback;
}

std::vector<std::uint8_t> EncodeTga(const OutputPlan& plan, const cv::Mat& image) {
  // stb takes no row stride, so the rows must lie back to back, and it expects red first. The
  // conversion makes a new packed image; a grey view with gaps between its rows is cloned.
  cv::Mat pixels;
  if (image.channels() == 3) {
    cv::cvtColor(image, pixels, cv::COLOR_BGR2RGB);
  } else {
    pixels = image.isContinuous() ? image : image.clone();
  }
  std::vector<std::uint8_t> bytes;
  if (!detail::StbEncodeTga(pixels.data, pixels.cols, pixels.rows, pixels.channels(), plan.tga_rle,
                            &bytes)) {
    throw WriteFailure();
  }
  return bytes;
}

std::vector<std::uint8_t> EncodeJpegFile(const OutputPlan& plan, const cv::Mat& image) {
  detail::JpegSettings settings;
  // PrepareOutput stores all four values for a JPEG key, so the fallbacks count only for a plan
  // filled some other way.
  settings.quality = ParamOr(plan.params, kJpegQuality, settings.quality);
  settings.optimize = ParamOr(plan.params, kJpegOptimize, 0) != 0;
  settings.progressive = ParamOr(plan.params, kJpegProgressive, 0) != 0;
  settings.subsampling = ParamOr(plan.params, kJpegSubsampling, settings.subsampling);
  std::vector<std::uint8_t> bytes;
  if (!detail::EncodeJpeg(image, settings, &bytes)) throw WriteFailure();
  return bytes;
}

// libpng directly: the bytes OpenCV's encoder makes with this level,
// without loading its codec library.
std::vector<std::uint8_t> EncodePngFile(const OutputPlan& plan, const cv::Mat& image) {
  std::vector<std::uint8_t> bytes;
  if (!detail::EncodePng(image, ParamOr(plan.params, kPngCompression, 1), &bytes)) {
    throw WriteFailure();
  }
  return bytes;
}

std::vector<std::uint8_t> EncodeWithOpenCv(const OutputPlan& plan, const cv::Mat& image) {
  // Shares the caller's pixels at first. The conversion below needs another type, so OpenCV
  // allocates a new buffer and the caller's image stays as it was.
  cv::Mat source = image;
  if (plan.key == ".webp" && image.channels() == 1) {
    // WebP has no grey form: three equal colour channels.
    cv::cvtColor(image, source, cv::COLOR_GRAY2BGR);
  }
  const detail::CodecFunctions* codecs = detail::CodecLibrary();
  if (codecs == nullptr) throw WriteFailure();
  std::vector<std::uint8_t> bytes;
  if (!codecs->imencode(plan.key, source, bytes, plan.params) || bytes.empty())
    throw WriteFailure();
  return bytes;
}

}  // namespace

OutputPlan PrepareOutput(const Settings& settings, const std::string& output_path) {
  OutputPlan plan;
  plan.path = output_path;
  plan.test = settings.test.given;
  // Checked in a test run too, and before any encoding, so an existing file is reported without
  // being touched.
  if (!settings.overwrite.given && detail::PathExists(output_path)) {
    throw Failure::Error("Error: could not overwrite image");
  }
  plan.key = ExtensionKey(output_path);
  const std::string& key = plan.key;
  if (IsJpegKey(key)) {
    plan.params = {kJpegQuality,     settings.jpg.quality,
                   kJpegOptimize,    settings.jpgbo.given ? 1 : 0,
                   kJpegProgressive, settings.jpgp.given ? 1 : 0,
                   kJpegSubsampling, settings.jpgs.subsampling};
  } else if (key == ".png") {
    plan.params = {kPngCompression, settings.png.level};
  } else if (key == ".webp") {
    plan.params = {kWebpQuality, settings.webp.quality};
  } else if (IsTiffKey(key)) {
    // Without the setting the list stays empty and OpenCV's own TIFF compression applies.
    if (settings.tif.given) plan.params = {kTiffCompression, 1};
  } else if (!IsTgaKey(key) && key != ".bmp" && key != ".dib") {
    // A path without an extension also ends here, with an empty key between the quotes. TGA, BMP
    // and DIB pass without parameters.
    throw Failure::Error("Error: could not find encoder for the specified extension \"" + key +
                         "\"");
  }
  plan.tga_rle = !settings.tga.given;
  return plan;
}

std::vector<unsigned char> EncodeImage(const OutputPlan& plan, const cv::Mat& image) {
  if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)) {
    throw WriteFailure();
  }
  try {
    if (IsTgaKey(plan.key)) return EncodeTga(plan, image);
    if (IsJpegKey(plan.key)) return EncodeJpegFile(plan, image);
    if (plan.key == ".png") return EncodePngFile(plan, image);
    // WebP, TIFF, BMP and DIB are what PrepareOutput leaves for this route, which needs the codec
    // library.
    return EncodeWithOpenCv(plan, image);
  } catch (const cv::Exception&) {
    throw WriteFailure();
  } catch (const std::bad_alloc&) {
    throw WriteFailure();
  }
}

// Reports failure by its return value where WriteImage throws. The format follows from the path's
// extension, with OpenCV's default parameters, and no check for an existing file is made here.
bool WriteWithDefaults(const std::string& path, const cv::Mat& image) {
  const detail::CodecFunctions* codecs = detail::CodecLibrary();
  if (codecs == nullptr || image.empty()) return false;
  std::vector<std::uint8_t> bytes;
  try {
    if (!codecs->imencode(ExtensionKey(path), image, bytes, {}) || bytes.empty()) return false;
  } catch (const cv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return detail::ReplaceFile(path, bytes);
}

void WriteImage(const OutputPlan& plan, const cv::Mat& image) {
  // A test run ends before encoding, so it shows the errors of PrepareOutput but not those of the
  // encoders.
  if (plan.test) return;
  // The file is encoded in memory first; if that throws, ReplaceFile is not reached and a file
  // already at the path stays as it is.
  const std::vector<unsigned char> bytes = EncodeImage(plan, image);
  if (!detail::ReplaceFile(plan.path, bytes)) throw WriteFailure();
}

}  // namespace rectilux::imageio
