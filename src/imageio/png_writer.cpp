// PNG encoding with libpng. The calls and their order are those of
// OpenCV's own encoder for an explicit compression level, so the bytes are
// the same; errors come back through libpng's jump buffer.
#include "imageio/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace rectilux::imageio::detail {

namespace {

// Called from libpng's C frames: no C++ exception may unwind through them
// (it would skip libpng's cleanup), so a failed append becomes a libpng
// error, which returns to the setjmp in Encode.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bool appended = false;
  try {
    out->insert(out->end(), data, data + length);
    appended = true;
  } catch (...) {
  }
  if (!appended) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

// libpng's error and warning callbacks: nothing is printed; an error
// returns to the setjmp in EncodePng.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// The work between setjmp and the end; kept apart so that no local with a
// destructor lives in the frame that longjmp leaves.
bool Encode(png_structp png, png_infop info, const cv::Mat& image, int level,
            std::vector<std::uint8_t>* out, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, AppendBytes, FlushNothing);
  png_set_compression_level(png, level);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  const int channels = image.channels();
  const int colour = channels == 1   ? PNG_COLOR_TYPE_GRAY
                     : channels == 3 ? PNG_COLOR_TYPE_RGB
                                     : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.cols),
               static_cast<png_uint_32>(image.rows), 8, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  png_write_image(png, rows->data());
  png_write_end(png, info);
  return true;
}

}  // namespace

bool EncodePng(const cv::Mat& image, int level, std::vector<std::uint8_t>* out) {
  out->clear();
  const int channels = image.channels();
  if (image.empty() || image.depth() != CV_8U ||
      (channels != 1 && channels != 3 && channels != 4)) {
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (info != nullptr) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.rows));
    for (int y = 0; y < image.rows; ++y)
      rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.ptr<uchar>(y));
    ok = Encode(png, info, image, std::clamp(level, 0, 9), out, &rows);
  }
  png_destroy_write_struct(&png, &info);
  if (!ok) out->clear();
  return ok;
}

}  // namespace rectilux::imageio::detail
