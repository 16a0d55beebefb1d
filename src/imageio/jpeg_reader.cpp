#include "imageio/jpeg_reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>

#include <jerror.h>
#include <jpeglib.h>

namespace rectilux::imageio::detail {

namespace {

// ---------------------------------------------------------------------------
// EXIF orientation, read the way OpenCV's EXIF reader reads it: the TIFF
// block starts 6 bytes into the first APP1 segment (whatever its identifier
// says), only the first directory is looked at, and a read past the end of
// the block ends the parse. Every case where OpenCV's reader could stop
// early or behave in a way not modelled here is reported as uncertain.

class TiffBlock {
 public:
  TiffBlock(const std::uint8_t* data, std::size_t size, bool intel)
      : data_(data), size_(size), intel_(intel) {}

  bool U16(std::size_t offset, std::uint32_t* value) const {
    if (offset + 1 >= size_) return false;
    const std::uint32_t a = data_[offset], b = data_[offset + 1];
    *value = intel_ ? a | (b << 8) : (a << 8) | b;
    return true;
  }
  bool U32(std::size_t offset, std::uint32_t* value) const {
    if (offset + 3 >= size_) return false;
    const std::uint32_t a = data_[offset], b = data_[offset + 1], c = data_[offset + 2],
                        d = data_[offset + 3];
    *value = intel_ ? a | (b << 8) | (c << 16) | (d << 24) : (a << 24) | (b << 16) | (c << 8) | d;
    return true;
  }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool intel_;
};

// Directory tags that OpenCV's reader decodes with values stored outside the
// entry (it also decodes the inline resolution unit and YCbCr positioning,
// and skips all other tags).
constexpr std::uint32_t kOrientation = 0x0112;
constexpr std::uint32_t kXResolution = 0x011A;
constexpr std::uint32_t kYResolution = 0x011B;
constexpr std::uint32_t kWhitePoint = 0x013E;
constexpr std::uint32_t kPrimaryChromaticities = 0x013F;
constexpr std::uint32_t kYCbCrCoefficients = 0x0211;
constexpr std::uint32_t kReferenceBlackWhite = 0x0214;

bool IsStringTag(std::uint32_t tag) {
  switch (tag) {
    case 0x010E:  // image description
    case 0x010F:  // make
    case 0x0110:  // model
    case 0x0131:  // software
    case 0x0132:  // date and time
    case 0x8298:  // copyright
      return true;
    default:
      return false;
  }
}

// False when decoding this directory entry could read past the block.
bool EntryStaysInside(const TiffBlock& b, std::size_t entry, std::uint32_t tag) {
  const std::uint64_t size = b.size();
  std::uint32_t count = 0, offset = 0;
  if (IsStringTag(tag)) {
    if (!b.U32(entry + 4, &count)) return false;
    if (count <= 4) return 8 + std::uint64_t{count} <= size;
    return b.U32(entry + 8, &offset) && std::uint64_t{offset} + count <= size;
  }
  switch (tag) {
    case kXResolution:
    case kYResolution:  // one rational
      return b.U32(entry + 8, &offset) && std::uint64_t{offset} + 8 <= size;
    case kWhitePoint:
    case kPrimaryChromaticities:
    case kYCbCrCoefficients:
    case kReferenceBlackWhite:  // at most six rationals
      return b.U32(entry + 4, &count) && count <= 6 && b.U32(entry + 8, &offset) &&
             std::uint64_t{offset} + 48 <= size;
    default:  // inline values (orientation, units, positioning) or skipped tags
      return true;
  }
}

// ---------------------------------------------------------------------------
// libjpeg plumbing. Errors jump back to DecodeRaw; warnings are counted, and
// any warning declines the file. Reading past the data is an error, so a
// file that ends early is declined too.

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  int warnings = 0;
};

void OnError(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

void OnEmit(j_common_ptr cinfo, int level) {
  if (level < 0) ++reinterpret_cast<ErrorManager*>(cinfo->err)->warnings;
}

void OnOutput(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  ERREXIT(cinfo, JERR_INPUT_EMPTY);
  return FALSE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(count) > src->bytes_in_buffer) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// Pixel buffers live in the caller's frame, so that a jump out of libjpeg
// never skips a destructor. The image is allocated before decoding starts;
// a four-component decode converts through a row taken from libjpeg's own
// pool (see RunDecoder), never from these buffers.
struct Buffers {
  cv::Mat image;  // h x w, CV_8UC3
  int orientation = 1;
};

bool Allocate(cv::Mat* mat, int rows, int cols, int type) noexcept {
  try {
    mat->create(rows, cols, type);
    return true;
  } catch (...) {
    return false;
  }
}

// OpenCV's CMYK to BGR mix: each of C, M, Y scaled by K, B from Y.
void CmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width) {
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const int k = cmyk[3];
    const int c = k - ((255 - cmyk[0]) * k >> 8);
    const int m = k - ((255 - cmyk[1]) * k >> 8);
    const int y = k - ((255 - cmyk[2]) * k >> 8);
    bgr[0] = static_cast<std::uint8_t>(y);
    bgr[1] = static_cast<std::uint8_t>(m);
    bgr[2] = static_cast<std::uint8_t>(c);
  }
}

bool LayoutIsPlain(const jpeg_decompress_struct& cinfo, bool* four_components) {
  *four_components = cinfo.num_components == 4;
  switch (cinfo.num_components) {
    case 1:
      return cinfo.jpeg_color_space == JCS_GRAYSCALE;
    case 3:
      return cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB;
    case 4:
      return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    default:
      return false;
  }
}

// The orientation of the first APP1 segment saved while reading the header.
bool FirstApp1Orientation(const jpeg_decompress_struct& cinfo, int* orientation) {
  *orientation = 1;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    // A segment longer than what was saved would be cut short.
    if (m->data_length != m->original_length) return false;
    return ExifOrientation(m->data, m->data_length, orientation);
  }
  return true;
}

// What the header says, and whether it is a file this reader takes.
struct HeaderFacts {
  bool plain = false;     // layout, tables, size and orientation all taken
  bool cmyk = false;      // four components, decoded as CMYK
  bool one_scan = false;  // sequential: rows can be skipped cheaply
  int width = 0, height = 0;
  int band_rows = 8;  // rows per MCU row
  int orientation = 1;
};

// One decoder over the file. With `facts` it reads only the header and
// fills them in; otherwise it decodes rows [first, last) into `out->image`
// (allocated to the header's size by the caller), skipping the rows above
// `first`. A band that ends before the last row is abandoned there; the
// band that reaches it reads the file to its end. Plain C-style body: no
// object with a destructor lives across setjmp.
bool RunDecoder(const std::uint8_t* data, std::size_t size, long long max_pixels,
                HeaderFacts* facts, int first, int last, Buffers* out) {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  jpeg_source_mgr source;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnEmit;
  errors.base.output_message = OnOutput;
  errors.warnings = 0;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  source.init_source = InitSource;
  source.fill_input_buffer = FillInput;
  source.skip_input_data = SkipInput;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = TermSource;
  source.next_input_byte = data;
  source.bytes_in_buffer = size;
  cinfo.src = &source;
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);

  bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && errors.warnings == 0;
  bool cmyk = false;
  ok = ok && LayoutIsPlain(cinfo, &cmyk);
  // OpenCV fills in its own tables when a file has none (Motion JPEG frames).
  ok = ok && (cinfo.dc_huff_tbl_ptrs[0] != nullptr || cinfo.dc_huff_tbl_ptrs[1] != nullptr ||
              cinfo.ac_huff_tbl_ptrs[0] != nullptr || cinfo.ac_huff_tbl_ptrs[1] != nullptr);
  const long long width = cinfo.image_width, height = cinfo.image_height;
  ok = ok && width > 0 && height > 0 && width <= max_pixels && height <= max_pixels &&
       width * height <= max_pixels;
  int orientation = 1;
  ok = ok && FirstApp1Orientation(cinfo, &orientation);
  if (facts != nullptr) {
    facts->plain = ok;
    facts->cmyk = cmyk;
    facts->one_scan = ok && !jpeg_has_multiple_scans(&cinfo);
    facts->width = static_cast<int>(width);
    facts->height = static_cast<int>(height);
    facts->band_rows = 8 * std::max(1, cinfo.max_v_samp_factor);
    facts->orientation = orientation;
    jpeg_destroy_decompress(&cinfo);
    return ok;
  }
  cv::Mat& image = out->image;
  ok = ok && image.cols == width && image.rows == height && 0 <= first && first < last &&
       last <= height;
  // Four-component rows pass through a CMYK row of this decoder's own;
  // libjpeg's pool frees it with the decoder.
  JSAMPROW cmyk_row = nullptr;
  if (ok && cmyk) {
    cmyk_row = static_cast<JSAMPROW>((*cinfo.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, static_cast<std::size_t>(width) * 4));
  }
  if (!ok) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }

  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height ||
      cinfo.output_components != (cmyk ? 4 : 3)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (first > 0 && jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(first)) !=
                       static_cast<JDIMENSION>(first)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < static_cast<JDIMENSION>(last)) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW row = cmyk ? cmyk_row : image.ptr<JSAMPLE>(y);
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    if (cmyk) CmykRowToBgr(row, image.ptr<std::uint8_t>(y), image.cols);
  }
  if (last == height) {
    ok = jpeg_finish_decompress(&cinfo) == TRUE;
  } else {
    jpeg_abort_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  if (first == 0) out->orientation = orientation;
  return ok && errors.warnings == 0;
}

// Taller sequential files are decoded as two bands at once: the lower
// band's decoder still reads the entropy data of the upper rows but skips
// their inverse transforms and colour conversion, which are most of the
// work. The split leaves it a little less than half of the rows. It is
// made only where OpenCV may use more than one thread: a caller that runs
// one image per core sets OpenCV to one thread, and a second decoder would
// then only repeat the entropy decoding of the upper rows.
constexpr int kMinRowsToSplit = 1024;

int SplitRow(const HeaderFacts& facts) {
  const int row = static_cast<int>(facts.height * 0.54);
  return row - row % facts.band_rows;
}

bool DecodeRaw(const std::uint8_t* data, std::size_t size, long long max_pixels, Buffers* out) {
  HeaderFacts facts;
  if (!RunDecoder(data, size, max_pixels, &facts, 0, 0, nullptr)) return false;
  if (!Allocate(&out->image, facts.height, facts.width, CV_8UC3)) return false;
  const bool split = facts.one_scan && facts.height >= kMinRowsToSplit && cv::getNumThreads() > 1;
  if (!split) return RunDecoder(data, size, max_pixels, nullptr, 0, facts.height, out);
  const int middle = SplitRow(facts);
  bool lower_ok = false;
  try {
    std::thread lower(
        [&] { lower_ok = RunDecoder(data, size, max_pixels, nullptr, middle, facts.height, out); });
    const bool upper_ok = RunDecoder(data, size, max_pixels, nullptr, 0, middle, out);
    lower.join();
    return upper_ok && lower_ok;
  } catch (const std::system_error&) {
    // No second thread to be had: one decoder does it all.
    return RunDecoder(data, size, max_pixels, nullptr, 0, facts.height, out);
  }
}

// Turns the image the way OpenCV applies EXIF orientations 2 to 8.
void ApplyOrientation(int orientation, cv::Mat& image) {
  switch (orientation) {
    case 2:
      cv::flip(image, image, 1);
      break;
    case 3:
      cv::flip(image, image, -1);
      break;
    case 4:
      cv::flip(image, image, 0);
      break;
    case 5:
      cv::transpose(image, image);
      break;
    case 6:
      cv::transpose(image, image);
      cv::flip(image, image, 1);
      break;
    case 7:
      cv::transpose(image, image);
      cv::flip(image, image, -1);
      break;
    case 8:
      cv::transpose(image, image);
      cv::flip(image, image, 0);
      break;
    default:
      break;
  }
}

}  // namespace

bool ExifOrientation(const std::uint8_t* payload, std::size_t length, int* orientation) {
  *orientation = 1;
  constexpr std::size_t kTiffStart = 6;  // after "Exif\0\0"
  if (length <= kTiffStart) return true;
  const std::uint8_t* d = payload + kTiffStart;
  const std::size_t n = length - kTiffStart;
  if (n < 4) return true;  // too short for a TIFF header: nothing is read
  const bool intel = d[0] == 'I' && d[1] == 'I';
  const bool motorola = d[0] == 'M' && d[1] == 'M';
  std::uint32_t mark = 0, directory = 0, count = 0;
  if (!(intel || motorola) || !TiffBlock(d, n, intel).U16(2, &mark) || mark != 0x2A) {
    // Not a TIFF block (an XMP packet, say). How far the reader gets with
    // such a block is not modelled; it finds no directory, and so no
    // orientation, when the directory offset points past the block in both
    // byte orders.
    for (const bool order : {true, false}) {
      const TiffBlock any(d, n, order);
      if (any.U32(4, &directory) && std::size_t{directory} + 1 < n) return false;
    }
    return true;
  }
  const TiffBlock b(d, n, intel);
  if (!b.U32(4, &directory) || !b.U16(directory, &count)) return true;  // no entries read
  bool found = false;
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = std::size_t{directory} + 2 + 12 * std::size_t{i};
    if (entry + 12 > n) return false;  // the parse would stop part-way
    std::uint32_t tag = 0;
    b.U16(entry, &tag);
    if (!EntryStaysInside(b, entry, tag)) return false;
    if (tag == kOrientation) {
      if (found) return false;  // repeated tag: which one counts is not modelled
      found = true;
      b.U16(entry + 8, &value);
    }
  }
  if (!found) return true;
  if (value < 1 || value > 8) return false;
  *orientation = static_cast<int>(value);
  return true;
}

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, long long max_pixels, cv::Mat* image) {
  image->release();
  Buffers buffers;
  if (!DecodeRaw(data, size, max_pixels, &buffers)) return false;
  try {
    ApplyOrientation(buffers.orientation, buffers.image);
  } catch (...) {
    return false;
  }
  *image = buffers.image;
  return true;
}

}  // namespace rectilux::imageio::detail
