/*
 * Turns an 8-bit image into a JPEG in memory. EncodeJpeg checks the image, owns the output block
 * and copies it into the caller's vector, while EncodeRaw drives libjpeg. libjpeg calls back into
 * this code: the destination callbacks provide and enlarge the block, and the error callback jumps
 * back into EncodeRaw. Their state sits in structs that begin with a libjpeg struct, so a callback
 * can cast the pointer it gets to the whole.
 */
#include "imageio/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace rectilux::imageio::detail {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return;
// jumping back to EncodeRaw keeps the process alive. Warnings are dropped.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void OnError(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr) {}

// Collects the encoded bytes in a malloc'ed block that grows by doubling. The
// block belongs to the caller of EncodeRaw, who frees it whatever happened.
struct MemoryDestination {
  jpeg_destination_mgr base;
  unsigned char* data = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;
};

constexpr std::size_t kFirstBlock = 64 * 1024;  // bytes

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  if (dest->data == nullptr) {
    dest->data = static_cast<unsigned char*>(std::malloc(kFirstBlock));
    if (dest->data == nullptr) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest->capacity = kFirstBlock;
  }
  dest->base.next_output_byte = dest->data;
  dest->base.free_in_buffer = dest->capacity;
}

boolean GrowDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  // The whole block counts as written. The first call, for example, finds 65536 bytes used,
  // doubles the block to 131072 and leaves 65536 free.
  const std::size_t used = dest->capacity;  // called only when the block is full
  auto* grown = static_cast<unsigned char*>(std::realloc(dest->data, dest->capacity * 2));
  // A failed realloc leaves the old block alive and dest->data still pointing to it, so EncodeJpeg
  // can free it after the jump.
  if (grown == nullptr) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  dest->data = grown;
  dest->capacity *= 2;
  dest->base.next_output_byte = dest->data + used;
  dest->base.free_in_buffer = dest->capacity - used;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  // Runs inside jpeg_finish_compress; with 131072 bytes of capacity and 31072 still free, the file
  // is 100000 bytes long.
  dest->size = dest->capacity - dest->base.free_in_buffer;
}

// First-component sampling factors (horizontal, vertical) of a subsampling
// code; false for codes without an entry.
bool SamplingFactors(int code, int* h, int* v) {
  switch (code) {
    case 411:
      *h = 4;
      *v = 1;
      return true;
    case 420:
      *h = 2;
      *v = 2;
      return true;
    case 422:
      *h = 2;
      *v = 1;
      return true;
    case 440:
      *h = 1;
      *v = 2;
      return true;
    case 444:
      *h = 1;
      *v = 1;
      return true;
    default:
      return false;
  }
}

// Plain C-style body: no object with a destructor lives across setjmp.
bool EncodeRaw(const unsigned char* pixels, std::size_t step, int width, int height, int channels,
               const JpegSettings& settings, MemoryDestination* dest) {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.output_message = OnMessage;
  // Set before jpeg_create_compress, which can itself fail. A fatal libjpeg error lands here; the
  // output block is left to EncodeJpeg.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest->base.init_destination = InitDestination;
  dest->base.empty_output_buffer = GrowDestination;
  dest->base.term_destination = TermDestination;
  cinfo.dest = &dest->base;

  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = channels;
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // Picks its defaults from in_color_space, so that must be set first; it also resets quality,
  // coding and sampling, so the settings below must follow it.
  jpeg_set_defaults(&cinfo);

  int quality = settings.quality;
  if (quality < 0) quality = 0;
  if (quality > 100) quality = 100;
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = settings.optimize ? TRUE : FALSE;
  if (settings.progressive) jpeg_simple_progression(&cinfo);
  int h = 0, v = 0;
  if (SamplingFactors(settings.subsampling, &h, &v)) {
    // The first component is brightness, the others colour: code 420 gives it 2 by 2 against 1 by
    // 1, one colour sample for four pixels. Grey images have a single component and skip the loop.
    cinfo.comp_info[0].h_samp_factor = h;
    cinfo.comp_info[0].v_samp_factor = v;
    for (int c = 1; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  cinfo.restart_interval = 0;
  cinfo.restart_in_rows = 0;

  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + step * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Writes out what is still buffered and calls TermDestination, so dest->size is valid from here
  // on.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool EncodeJpeg(const cv::Mat& image, const JpegSettings& settings,
                std::vector<std::uint8_t>* out) {
  out->clear();
  if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)) {
    return false;
  }
  MemoryDestination dest{};
  const bool ok = EncodeRaw(image.data, image.step[0], image.cols, image.rows, image.channels(),
                            settings, &dest);
  if (ok && dest.data != nullptr) {
    try {
      // The copy may throw; catching that here lets the block still be freed, and the emptied
      // vector makes the result false.
      out->assign(dest.data, dest.data + dest.size);
    } catch (const std::bad_alloc&) {
      out->clear();
    }
  }
  std::free(dest.data);
  return ok && !out->empty();
}

}  // namespace rectilux::imageio::detail
