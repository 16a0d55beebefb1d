// The direct JPEG decoder must give exactly the pixels of OpenCV's decoder
// (cv::imdecode with IMREAD_COLOR), or decline so that ReadImage falls back
// to OpenCV; and the codec and window libraries load on demand.
#include <dlfcn.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/failure.h"
#include "image_test_util.h"
#include "imageio/codec_library.h"
#include "imageio/image_io.h"
#include "imageio/jpeg_reader.h"
#include "imageio/quiet_stderr.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "tuning/highgui_layer.h"

namespace rectilux::testing {
namespace {

using imageio::detail::DecodeJpeg;

// ---------------------------------------------------------------------------
// Building test files.

struct JpegShape {
  int components = 3;                  // 1, 3 or 4
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // colour space in the file; UNKNOWN = libjpeg's default
  // MakeJpeg sets the other components to 1x1, so these two alone fix the chroma subsampling: 2x2
  // gives 4:2:0, 2x1 gives 4:2:2, 1x2 gives 4:4:0.
  int h = 2, v = 2;                    // sampling factors of the first component
  bool progressive = false;
  int restart_mcus = 0;  // restart interval in MCUs, 0 = none
  bool optimize = false;
  int quality = 90;
};

// libjpeg's error manager extended by a jump target. `base` must stay the first member, because
// JumpOnError casts the manager's address back to the whole struct.
struct ErrorJump {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Stands in for libjpeg's default error_exit, which ends the process. An error_exit must not
// return to libjpeg, so it jumps back into MakeJpeg.
void JumpOnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

// Encodes `pixels` (1, 3 (B, G, R) or 4 (C, M, Y, K) channels) with libjpeg.
Bytes MakeJpeg(const cv::Mat& pixels, const JpegShape& shape) {
  jpeg_compress_struct cinfo;
  ErrorJump errors;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpOnError;
  // A null buffer of size 0 makes jpeg_mem_dest allocate the output itself with malloc. The caller
  // owns it, hence the std::free here and not delete.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // setjmp gives 0 on the first pass. A libjpeg error in a later call comes back here with 1,
  // fails the test and yields an empty file.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    ADD_FAILURE() << "libjpeg could not encode the test image";
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(pixels.cols);
  cinfo.image_height = static_cast<JDIMENSION>(pixels.rows);
  cinfo.input_components = shape.components;
  // JCS_EXT_BGR is an extension of libjpeg-turbo; it lets OpenCV's B, G, R rows go in without a
  // swapped copy.
  cinfo.in_color_space = shape.components == 1   ? JCS_GRAYSCALE
                         : shape.components == 3 ? JCS_EXT_BGR
                                                 : JCS_CMYK;
  // The order matters from here on: the defaults depend on in_color_space, and both they and
  // jpeg_set_colorspace overwrite the sampling factors, so those are set afterwards.
  jpeg_set_defaults(&cinfo);
  if (shape.stored != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, shape.stored);
  jpeg_set_quality(&cinfo, shape.quality, TRUE);
  cinfo.comp_info[0].h_samp_factor = shape.h;
  cinfo.comp_info[0].v_samp_factor = shape.v;
  // This covers the K channel too: YCCK with 2x2 in the first component stores K at half
  // resolution, like the chroma.
  for (int c = 1; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  cinfo.optimize_coding = shape.optimize ? TRUE : FALSE;
  cinfo.restart_interval = static_cast<unsigned>(shape.restart_mcus);
  // The scan script depends on the number of components and the stored colour space, so it is made
  // only once both are settled.
  if (shape.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // JSAMPROW points to non-const samples although the compressor only reads them; the cast
    // removes const for the signature alone.
    JSAMPROW row = const_cast<JSAMPROW>(pixels.ptr<JSAMPLE>(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Only finishing flushes the last bytes and stores the final address and length in `buffer` and
  // `size`, so neither may be read earlier.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// A picture with gradients, edges and noise, so that every sampling and
// colour path changes the decoded values.
cv::Mat Picture(int width, int height, int channels) {
  cv::Mat image(height, width, CV_8UC(channels));
  // The fixed seed makes the picture the same on each run, so a mismatch can be reproduced.
  cv::RNG rng(12345);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uchar* p = image.ptr<uchar>(y) + x * channels;
      for (int c = 0; c < channels; ++c) {
        const int edge = ((x / 5 + y / 3 + c) % 3 == 0) ? 60 : 0;
        // The sum runs from 30 - 12 = 18 up to 30 + 169 + 60 + 12 = 271, so the cast has to clamp
        // at 255; a plain cast would wrap. The upper bound 13 of uniform is exclusive.
        p[c] = cv::saturate_cast<uchar>(30 + (x * (3 + c) + y * (5 - c)) % 170 + edge +
                                        rng.uniform(-12, 13));
      }
    }
  }
  return image;
}

// Appends the low 16 bits of `v` and drops the rest. 0x0112 becomes 12 01 with `intel` and 01 12
// without.
void Put16(Bytes& b, std::uint32_t v, bool intel) {
  if (intel)
    b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  else
    b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}
// The halves are ordered here and the bytes within them by Put16: 8 becomes 08 00 00 00 with
// `intel` and 00 00 00 08 without.
void Put32(Bytes& b, std::uint32_t v, bool intel) {
  if (intel) {
    Put16(b, v & 0xFFFF, true);
    Put16(b, v >> 16, true);
  } else {
    Put16(b, v >> 16, false);
    Put16(b, v & 0xFFFF, false);
  }
}

// One directory entry, written as 12 bytes: tag and type take two each, count and value four each.
// The fields are wider than that, and Put16 cuts tag and type down.
struct IfdEntry {
  std::uint32_t tag, type, count, value;  // value: inline or offset into the TIFF block
};

// "Exif\0\0" and a TIFF block with one directory at offset 8, followed by
// `extra` bytes (for values stored outside the entries).
Bytes ExifPayload(const std::vector<IfdEntry>& entries, bool intel, const Bytes& extra = {}) {
  // These six bytes are not part of the TIFF block. Offsets in entries count from the byte order
  // mark after them, so TIFF offset n is index 6 + n of the result.
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  b.insert(b.end(), intel ? std::initializer_list<uint8_t>{'I', 'I'}
                          : std::initializer_list<uint8_t>{'M', 'M'});
  Put16(b, 0x2A, intel);
  Put32(b, 8, intel);
  Put16(b, static_cast<std::uint32_t>(entries.size()), intel);
  for (const IfdEntry& e : entries) {
    Put16(b, e.tag, intel);
    Put16(b, e.type, intel);
    Put32(b, e.count, intel);
    // Big-endian files show the difference: orientation 6 must be 00 06 00 00, while a 32-bit
    // write would give 00 00 00 06.
    if (e.type == 3 && e.count == 1) {  // a SHORT sits in the first two bytes
      Put16(b, e.value, intel);
      Put16(b, 0, intel);
    } else {
      Put32(b, e.value, intel);
    }
  }
  Put32(b, 0, intel);  // no next directory
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

// The directory of a camera file: make and model strings, resolutions,
// unit, orientation, a pointer to the EXIF sub-directory.
Bytes CameraExif(int orientation, bool intel) {
  // Header 8, entry count 2, seven entries of 12 and the next-directory offset 4 make 98. The 7
  // must match the entries listed below, or the value offsets go wrong.
  const std::uint32_t data = 8 + 2 + 7 * 12 + 4;  // first byte after the directory
  Bytes extra;
  const std::string make = "Acme Optical\0", model = "Model 7 Pro\0";
  extra.insert(extra.end(), make.begin(), make.end());
  extra.insert(extra.end(), model.begin(), model.end());
  // One rational, 72/1, follows the strings and serves both resolution entries.
  const std::uint32_t rational = data + static_cast<std::uint32_t>(extra.size());
  Put32(extra, 72, intel);
  Put32(extra, 1, intel);
  // The sub-directory pointer 0x400 lies beyond the end of this short block. PlainCases still
  // expects the direct decoder to take such files, so that pointer alone must not make it decline.
  return ExifPayload({{0x010F, 2, static_cast<std::uint32_t>(make.size()), data},
                      {0x0110, 2, static_cast<std::uint32_t>(model.size()),
                       data + static_cast<std::uint32_t>(make.size())},
                      {0x0112, 3, 1, static_cast<std::uint32_t>(orientation)},
                      {0x011A, 5, 1, rational},
                      {0x011B, 5, 1, rational},
                      {0x0128, 3, 1, 2},
                      {0x8769, 4, 1, 0x400}},
                     intel, extra);
}

// Inserts an APPn segment with `payload` after the SOI marker (and after
// any segments inserted before it).
Bytes WithSegment(const Bytes& jpeg, int app, const Bytes& payload, std::size_t at = 2) {
  // The length field counts its own two bytes but not the marker, and is big-endian whatever the
  // byte order of an EXIF payload.
  Bytes segment = {0xFF, static_cast<uint8_t>(0xE0 + app)};
  Put16(segment, static_cast<std::uint32_t>(payload.size() + 2), false);
  segment.insert(segment.end(), payload.begin(), payload.end());
  // `at` must be a segment boundary. With the default 2, a second call puts its segment ahead of
  // the first call's, so the outermost of nested calls comes first in the file.
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
  return out;
}

// An APP1 payload that does not start with the EXIF signature, so no orientation is to be found in
// it.
Bytes Xmp() {
  const std::string text =
      "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta><tiff:Orientation>6</tiff:Orientation></x:xmpmeta>";
  return Bytes(text.begin(), text.end());
}

// Offset of the first byte after the first SOS segment header.
std::size_t ScanStart(const Bytes& jpeg) {
  // Each step reads a marker (two bytes) and a length that includes itself, so the next marker is
  // at i + 2 + length. This holds only while each segment before the scan carries a length, as in
  // the files built here.
  for (std::size_t i = 2; i + 3 < jpeg.size();) {
    const std::size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
    if (jpeg[i + 1] == 0xDA) return i + 2 + length;
    i += 2 + length;
  }
  return jpeg.size();
}

// The file without its DHT segments (as Motion JPEG frames are stored).
Bytes WithoutHuffmanTables(const Bytes& jpeg) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  std::size_t i = 2;
  // The walk has to stop at the SOS marker (0xDA): entropy-coded data follows it and has no
  // lengths to step by. The rest is copied unchanged after the loop.
  while (i + 3 < jpeg.size() && jpeg[i + 1] != 0xDA) {
    const std::size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
    // 0xC4 marks a DHT segment; leaving it out whole keeps the remaining segments valid.
    if (jpeg[i + 1] != 0xC4)
      out.insert(out.end(), jpeg.begin() + static_cast<long>(i),
                 jpeg.begin() + static_cast<long>(i + 2 + length));
    i += 2 + length;
  }
  out.insert(out.end(), jpeg.begin() + static_cast<long>(i), jpeg.end());
  return out;
}

// ---------------------------------------------------------------------------
// Comparing.

cv::Mat OpenCvDecode(const Bytes& bytes) {
  const imageio::detail::QuietStderr quiet;  // libjpeg's warnings about damaged files
  try {
    // An undecodable file gives an empty image, and an exception is turned into the same result,
    // so a refusal looks alike on both sides of a comparison.
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return {};
  }
}

// Two empty images count as equal, meaning that both decoders refused the file. A test that needs
// real pixels must check for emptiness first.
bool Identical(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() && b.empty()) return true;
  // Size and type are compared first because comparing unlike matrices throws. reshape(1) is
  // needed since countNonZero accepts a single channel only.
  return a.size() == b.size() && a.type() == b.type() &&
         (a.empty() || cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0);
}

// ReadImage on the bytes: the image, or empty after a read failure.
cv::Mat ReadThroughProgram(const TempDir& dir, const Bytes& bytes) {
  // Each call overwrites the same file, so a TempDir can serve a whole loop. Only Failure means a
  // refused file; another exception still fails the test.
  WriteFileBytes(dir / "in.jpg", bytes);
  try {
    return imageio::ReadImage(dir / "in.jpg");
  } catch (const Failure&) {
    return {};
  }
}

// One file to decode. A false `direct` demands nothing: the decoder may take the file or decline
// it. Only the tall-file test reads the flag; the plain-file test requires each of its files to be
// taken.
struct Case {
  std::string name;
  Bytes bytes;
  bool direct;  // the direct decoder must take it (plain file)
};

std::vector<Case> PlainCases() {
  const cv::Mat colour = Picture(64, 48, 3), grey = Picture(64, 48, 1), cmyk = Picture(40, 24, 4);
  // The shapes are filled by position: components, stored, h, v, progressive, restart_mcus,
  // optimize, quality. A new field in the middle of JpegShape would shift their meaning.
  std::vector<Case> cases = {
      {"4:2:0", MakeJpeg(colour, {}), true},
      {"4:2:2", MakeJpeg(colour, {3, JCS_UNKNOWN, 2, 1}), true},
      {"4:4:4", MakeJpeg(colour, {3, JCS_UNKNOWN, 1, 1}), true},
      {"4:4:0", MakeJpeg(colour, {3, JCS_UNKNOWN, 1, 2}), true},
      {"RGB stored", MakeJpeg(colour, {3, JCS_RGB, 1, 1}), true},
      {"grey", MakeJpeg(grey, {1, JCS_UNKNOWN, 1, 1}), true},
      {"CMYK", MakeJpeg(cmyk, {4, JCS_UNKNOWN, 1, 1}), true},
      {"YCCK", MakeJpeg(cmyk, {4, JCS_YCCK, 2, 2}), true},
      {"progressive", MakeJpeg(colour, {3, JCS_UNKNOWN, 2, 2, true}), true},
      {"progressive grey", MakeJpeg(grey, {1, JCS_UNKNOWN, 1, 1, true}), true},
      {"restart markers", MakeJpeg(colour, {3, JCS_UNKNOWN, 2, 2, false, 1}), true},
      {"optimised tables", MakeJpeg(colour, {3, JCS_UNKNOWN, 2, 1, false, 3, true}), true},
      {"1x1", MakeJpeg(Picture(1, 1, 3), {}), true},
      {"17x9", MakeJpeg(Picture(17, 9, 3), {}), true},
      {"17x9 grey", MakeJpeg(Picture(17, 9, 1), {1, JCS_UNKNOWN, 1, 1}), true},
      {"quality 100", MakeJpeg(colour, {3, JCS_UNKNOWN, 1, 1, false, 0, false, 100}), true},
  };
  // The sides differ, so orientations 5 to 8, which swap them, also change the size of the result.
  const Bytes base = MakeJpeg(Picture(23, 13, 3), {});
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string n = std::to_string(orientation);
    cases.push_back(
        {"orientation " + n + " II", WithSegment(base, 1, CameraExif(orientation, true)), true});
    cases.push_back(
        {"orientation " + n + " MM", WithSegment(base, 1, CameraExif(orientation, false)), true});
  }
  // Offset 20 is just past the JFIF segment: 2 bytes of SOI, 2 of marker and 16 of segment.
  cases.push_back(
      {"orientation 6 after APP0", WithSegment(base, 1, CameraExif(6, true), 20), true});
  cases.push_back(
      {"orientation 6 on CMYK",
       WithSegment(MakeJpeg(Picture(9, 5, 4), {4, JCS_UNKNOWN, 1, 1}), 1, CameraExif(6, true)),
       true});
  // OpenCV reads only the first APP1 segment: an XMP packet before the
  // EXIF block hides the orientation.
  cases.push_back(
      {"XMP before EXIF", WithSegment(WithSegment(base, 1, CameraExif(6, true)), 1, Xmp()), true});
  cases.push_back(
      {"EXIF before XMP", WithSegment(WithSegment(base, 1, Xmp()), 1, CameraExif(8, false)), true});
  // Seven bytes end in the middle of the byte order mark, so there is no complete TIFF header to
  // read.
  cases.push_back({"short APP1", WithSegment(base, 1, Bytes{'E', 'x', 'i', 'f', 0, 0, 'I'}), true});
  cases.push_back({"no directory entries", WithSegment(base, 1, ExifPayload({}, true)), true});
  return cases;
}

// Files with something odd about them; the direct decoder may take or
// decline each, but ReadImage must agree with OpenCV.
std::vector<Case> OddCases() {
  // A restart marker every 2 MCUs gives a decoder points at which it can pick up again after
  // damage.
  const Bytes base = MakeJpeg(Picture(64, 48, 3), {3, JCS_UNKNOWN, 2, 2, false, 2});
  const Bytes small = MakeJpeg(Picture(23, 13, 3), {});
  std::vector<Case> cases;
  // The last two cuts touch only the end marker: size - 2 removes it whole, size - 1 leaves its
  // 0xFF behind.
  for (const std::size_t cut :
       {std::size_t{3}, std::size_t{20}, std::size_t{200}, ScanStart(base), ScanStart(base) + 40,
        base.size() / 2, base.size() - 40, base.size() - 2, base.size() - 1}) {
    cases.push_back({"truncated at " + std::to_string(cut),
                     Bytes(base.begin(), base.begin() + static_cast<long>(cut)), false});
  }
  const Bytes progressive = MakeJpeg(Picture(64, 48, 3), {3, JCS_UNKNOWN, 2, 2, true});
  cases.push_back({"progressive truncated",
                   Bytes(progressive.begin(),
                         progressive.begin() + static_cast<long>(progressive.size() * 2 / 3)),
                   false});
  // XOR with 0x5A changes each of the six bytes for certain. The last start, 30 bytes before the
  // end, still leaves the end marker intact.
  for (const std::size_t at : {ScanStart(base) + 10, base.size() / 2, base.size() - 30}) {
    Bytes corrupt = base;
    for (std::size_t i = at; i < at + 6; ++i) corrupt[i] = static_cast<uint8_t>(corrupt[i] ^ 0x5A);
    cases.push_back({"corrupt entropy data at " + std::to_string(at), corrupt, false});
  }
  Bytes marker = base;
  marker[base.size() / 2] = 0xFF;
  marker[base.size() / 2 + 1] = 0xD9;  // an early end-of-image marker
  cases.push_back({"early EOI in the scan", marker, false});
  Bytes garbage = base;
  // The end marker is the last two bytes, so end() - 2 puts the extra bytes directly before it.
  garbage.insert(garbage.end() - 2, {0x12, 0x34, 0x56});
  cases.push_back({"bytes before EOI", garbage, false});
  Bytes trailing = base;
  trailing.insert(trailing.end(), {0x00, 0x11, 0xFF});
  cases.push_back({"bytes after EOI", trailing, false});
  cases.push_back({"missing Huffman tables", WithoutHuffmanTables(small), false});
  cases.push_back({"missing Huffman tables 4:4:4",
                   WithoutHuffmanTables(MakeJpeg(Picture(16, 16, 3), {3, JCS_UNKNOWN, 1, 1})),
                   false});
  // Odd EXIF blocks.
  for (const std::uint32_t value : {0u, 9u, 0xFFFFu}) {
    cases.push_back({"orientation value " + std::to_string(value),
                     WithSegment(small, 1, ExifPayload({{0x0112, 3, 1, value}}, true)), false});
  }
  cases.push_back(
      {"two orientation entries",
       WithSegment(small, 1, ExifPayload({{0x0112, 3, 1, 6}, {0x0112, 3, 1, 3}}, false)), false});
  // The full payload has 6 + 8 + 2 + 2 * 12 + 4 = 44 bytes. Cutting 10 leaves 34, which ends six
  // bytes into the second entry, while the orientation entry before it stays whole.
  Bytes cut_directory = ExifPayload({{0x0112, 3, 1, 6}, {0x0110, 2, 4, 0}}, true);
  cut_directory.resize(cut_directory.size() - 10);
  cases.push_back({"directory cut short", WithSegment(small, 1, cut_directory), false});
  Bytes many = ExifPayload({{0x0112, 3, 1, 5}}, true);
  // Index 6 + 8 is the start of the directory, whose low count byte comes first in this byte
  // order.
  many[6 + 8] = 40;  // claims 40 entries
  cases.push_back({"more entries than bytes", WithSegment(small, 1, many), false});
  cases.push_back(
      {"string past the block",
       WithSegment(small, 1, ExifPayload({{0x010F, 2, 400, 30}, {0x0112, 3, 1, 6}}, true)), false});
  // In 32 bits, offset 0x20 plus count 0xFFFFFFF0 wraps to 0x10, which seems to lie inside the
  // block. A range check on the plain sum would be fooled.
  cases.push_back(
      {"wrapping string offset",
       WithSegment(small, 1,
                   ExifPayload({{0x0112, 3, 1, 7}, {0x010F, 2, 0xFFFFFFF0u, 0x20}}, true)),
       false});
  // The same trap with an offset: 0xFFFFFFFC plus the 8 bytes of a rational wraps to 4.
  cases.push_back(
      {"rational past the block",
       WithSegment(small, 1, ExifPayload({{0x0112, 3, 1, 6}, {0x011A, 5, 1, 0xFFFFFFFCu}}, false)),
       false});
  // Six rationals take 48 bytes; from offset 8 they run past the 38-byte block.
  cases.push_back({"reference black white",
                   WithSegment(small, 1, ExifPayload({{0x0214, 5, 6, 8}, {0x0112, 3, 1, 6}}, true)),
                   false});
  Bytes odd_order = ExifPayload({{0x0112, 3, 1, 6}}, false);
  odd_order[6] = 'X';
  odd_order[7] = 'X';
  cases.push_back({"unknown byte order", WithSegment(small, 1, odd_order), false});
  Bytes mixed_order = ExifPayload({{0x0112, 3, 1, 6}}, true);
  mixed_order[7] = 'M';
  cases.push_back({"mixed byte order", WithSegment(small, 1, mixed_order), false});
  Bytes far_directory = ExifPayload({{0x0112, 3, 1, 6}}, true);
  // Only the low byte of the directory offset changes, from 8 to 0xF0 = 240, while the block is 26
  // bytes long.
  far_directory[6 + 4] = 0xF0;  // directory offset past the block
  cases.push_back({"directory past the block", WithSegment(small, 1, far_directory), false});
  return cases;
}

TEST(JpegReader, TakesPlainFilesWithExactlyOpenCvsPixels) {
  for (const Case& c : PlainCases()) {
    SCOPED_TRACE(c.name);
    const cv::Mat expected = OpenCvDecode(c.bytes);
    // Without this check an empty reference could hide a test file that OpenCV itself cannot read.
    ASSERT_FALSE(expected.empty());
    cv::Mat direct;
    ASSERT_TRUE(DecodeJpeg(c.bytes.data(), c.bytes.size(), imageio::kMaxImagePixels, &direct));
    EXPECT_TRUE(Identical(direct, expected));
    EXPECT_TRUE(direct.isContinuous());
  }
}

TEST(JpegReader, ReadImageMatchesOpenCvOnEveryFile) {
  TempDir dir;
  std::vector<Case> cases = PlainCases();
  for (Case& c : OddCases()) cases.push_back(std::move(c));
  int declined = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat expected = OpenCvDecode(c.bytes);
    const cv::Mat read = ReadThroughProgram(dir, c.bytes);
    EXPECT_TRUE(Identical(read, expected)) << read.size() << " vs " << expected.size();
    cv::Mat direct;
    const bool taken =
        DecodeJpeg(c.bytes.data(), c.bytes.size(), imageio::kMaxImagePixels, &direct);
    if (taken) {
      EXPECT_TRUE(Identical(direct, expected));
    } else {
      // A declined file must leave no partial image behind in the output.
      EXPECT_TRUE(direct.empty());
      // The count guards the test itself: if the direct decoder took nearly all files, the
      // fallback would hardly be exercised.
      ++declined;
    }
  }
  // The odd files do reach the fallback.
  EXPECT_GE(declined, 15);
}

// Files of 1024 rows or more are decoded as two bands at once (a second
// decoder skips to the middle), or in one band where OpenCV is set to one
// thread. Every layout, and damage in either band, must still give
// OpenCV's pixels or go to the fallback, either way.
TEST(JpegReader, TallFilesInTwoBandsMatchOpenCv) {
  const cv::Mat colour = Picture(72, 1100, 3);
  const cv::Mat grey = Picture(72, 1100, 1);
  const cv::Mat cmyk = Picture(40, 1030, 4);
  std::vector<Case> cases = {
      {"tall 4:2:0", MakeJpeg(colour, {}), true},
      {"tall 4:2:2", MakeJpeg(colour, {3, JCS_UNKNOWN, 2, 1}), true},
      {"tall 4:4:0", MakeJpeg(colour, {3, JCS_UNKNOWN, 1, 2}), true},
      {"tall 4:4:4", MakeJpeg(colour, {3, JCS_UNKNOWN, 1, 1}), true},
      {"tall grey", MakeJpeg(grey, {1, JCS_UNKNOWN, 1, 1}), true},
      {"tall CMYK", MakeJpeg(cmyk, {4, JCS_UNKNOWN, 1, 1}), true},
      {"tall restart markers", MakeJpeg(colour, {3, JCS_UNKNOWN, 2, 2, false, 3}), true},
      {"tall progressive", MakeJpeg(colour, {3, JCS_UNKNOWN, 2, 2, true}), true},
  };
  cases.push_back(
      {"tall orientation 6", WithSegment(cases[0].bytes, 1, CameraExif(6, true)), true});
  // A copy, not a reference: the push_back calls below may reallocate `cases` and would leave a
  // reference dangling.
  const Bytes base = cases[0].bytes;
  const std::size_t scan = ScanStart(base);
  // The positions are shares of the coded bytes, which match rows only roughly, so 1/5 and 4/5
  // keep well away from the middle where the bands meet.
  const std::size_t upper = scan + (base.size() - scan) / 5;      // inside the upper band
  const std::size_t lower = scan + (base.size() - scan) * 4 / 5;  // inside the lower band
  for (const std::size_t at : {upper, lower}) {
    const std::string where = at == upper ? "upper" : "lower";
    cases.push_back({"tall truncated in the " + where + " band",
                     Bytes(base.begin(), base.begin() + static_cast<long>(at)), false});
    Bytes corrupt = base;
    for (std::size_t i = at; i < at + 6; ++i) corrupt[i] = static_cast<uint8_t>(corrupt[i] ^ 0x5A);
    cases.push_back({"tall corrupt in the " + where + " band", corrupt, false});
  }
  Bytes trailing = base;
  trailing.insert(trailing.end(), {0x00, 0x11, 0xFF});
  cases.push_back({"tall bytes after EOI", trailing, false});

  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat expected = OpenCvDecode(c.bytes);
    cv::Mat direct;
    const bool taken =
        DecodeJpeg(c.bytes.data(), c.bytes.size(), imageio::kMaxImagePixels, &direct);
    if (c.direct) {
      EXPECT_TRUE(taken);
    }
    if (taken) {
      EXPECT_TRUE(Identical(direct, expected));
    }
    // The thread count is global to the process, so it is saved and put back before
    // ReadThroughProgram runs. Where OpenCV starts out with one thread, both direct decodes use a
    // single band.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    cv::Mat one_band;
    const bool taken_in_one =
        DecodeJpeg(c.bytes.data(), c.bytes.size(), imageio::kMaxImagePixels, &one_band);
    cv::setNumThreads(threads);
    // Whether a file is taken must not depend on the thread count, even for the damaged ones.
    EXPECT_EQ(taken_in_one, taken);
    if (taken_in_one) {
      EXPECT_TRUE(Identical(one_band, expected));
    }
    EXPECT_TRUE(Identical(ReadThroughProgram(dir, c.bytes), expected));
  }
}

TEST(JpegReader, ReadsTheOrientationOfTheFirstApp1Segment) {
  int orientation = 0;
  const Bytes camera = CameraExif(6, false);
  ASSERT_TRUE(imageio::detail::ExifOrientation(camera.data(), camera.size(), &orientation));
  EXPECT_EQ(orientation, 6);
  const Bytes xmp = Xmp();
  // `orientation` still holds 6 from the call above, so the 1 expected next proves that the
  // function writes the default itself.
  ASSERT_TRUE(imageio::detail::ExifOrientation(xmp.data(), xmp.size(), &orientation));
  EXPECT_EQ(orientation, 1);
  // Two orientation entries contradict each other, and the function reports failure instead of
  // choosing one.
  const Bytes repeated = ExifPayload({{0x0112, 3, 1, 6}, {0x0112, 3, 1, 3}}, true);
  EXPECT_FALSE(imageio::detail::ExifOrientation(repeated.data(), repeated.size(), &orientation));
}

TEST(JpegReader, DeclinesImagesOverThePixelCapBeforeDecoding) {
  const Bytes jpeg = MakeJpeg(Picture(64, 48, 3), {});
  cv::Mat image;
  // The image has 64 * 48 = 3072 pixels. A cap of 3071 refuses it and 3072 accepts it, so the cap
  // is inclusive.
  EXPECT_FALSE(DecodeJpeg(jpeg.data(), jpeg.size(), 64 * 48 - 1, &image));
  EXPECT_TRUE(image.empty());
  EXPECT_TRUE(DecodeJpeg(jpeg.data(), jpeg.size(), 64 * 48, &image));
}

// ---------------------------------------------------------------------------
// Loading on demand.

TEST(LazyLibraries, ResolveEveryFunctionToTheLinkedOne) {
  const imageio::detail::CodecFunctions* codecs = imageio::detail::CodecLibrary();
  ASSERT_NE(codecs, nullptr) << imageio::detail::CodecLibraryName();
  // This test links both libraries, so the loaded copies are the linked ones
  // and each pointer must be the very function of the declared type.
  EXPECT_EQ(codecs->imdecode, static_cast<imageio::detail::ImdecodeFunction>(&cv::imdecode));
  // The cast fixes the expected signature, so a library function whose declaration no longer fits
  // the table's type stops the build.
  EXPECT_EQ(codecs->imencode, static_cast<imageio::detail::ImencodeFunction>(&cv::imencode));

  const tuning::detail::HighguiFunctions* gui = tuning::detail::Highgui();
  ASSERT_NE(gui, nullptr) << tuning::detail::HighguiLibraryName();
  using F = tuning::detail::HighguiFunctions;
  // decltype takes the pointer type from the table itself, so a member and the function it is
  // compared with cannot differ in signature unnoticed.
  EXPECT_EQ(gui->namedWindow, static_cast<decltype(F::namedWindow)>(&cv::namedWindow));
  EXPECT_EQ(gui->destroyWindow, static_cast<decltype(F::destroyWindow)>(&cv::destroyWindow));
  EXPECT_EQ(gui->destroyAllWindows,
            static_cast<decltype(F::destroyAllWindows)>(&cv::destroyAllWindows));
  EXPECT_EQ(gui->imshow, static_cast<decltype(F::imshow)>(&cv::imshow));
  EXPECT_EQ(gui->createTrackbar, static_cast<decltype(F::createTrackbar)>(&cv::createTrackbar));
  EXPECT_EQ(gui->getTrackbarPos, static_cast<decltype(F::getTrackbarPos)>(&cv::getTrackbarPos));
  EXPECT_EQ(gui->setTrackbarPos, static_cast<decltype(F::setTrackbarPos)>(&cv::setTrackbarPos));
  EXPECT_EQ(gui->waitKeyEx, static_cast<decltype(F::waitKeyEx)>(&cv::waitKeyEx));
  EXPECT_EQ(gui->moveWindow, static_cast<decltype(F::moveWindow)>(&cv::moveWindow));
  EXPECT_EQ(gui->resizeWindow, static_cast<decltype(F::resizeWindow)>(&cv::resizeWindow));
  EXPECT_EQ(gui->setMouseCallback,
            static_cast<decltype(F::setMouseCallback)>(&cv::setMouseCallback));
  EXPECT_EQ(gui->getWindowProperty,
            static_cast<decltype(F::getWindowProperty)>(&cv::getWindowProperty));
  EXPECT_EQ(gui->setWindowProperty,
            static_cast<decltype(F::setWindowProperty)>(&cv::setWindowProperty));
  EXPECT_EQ(gui->getWindowImageRect,
            static_cast<decltype(F::getWindowImageRect)>(&cv::getWindowImageRect));
}

TEST(LazyLibraries, WriteWithDefaultsEncodesLikeImwrite) {
  TempDir dir;
  const cv::Mat image = Pattern(19, 11);
  // The upper-case extension must select the same encoder as ".png". Comparing file bytes, not
  // pixels, also catches a differing encoder setting.
  ASSERT_TRUE(imageio::WriteWithDefaults(dir / "debug.PNG", image));
  ASSERT_TRUE(cv::imwrite(dir / "reference.png", image));
  EXPECT_EQ(ReadFileBytes(dir / "debug.PNG"), ReadFileBytes(dir / "reference.png"));
  ASSERT_TRUE(imageio::WriteWithDefaults(dir / "debug.jpg", image));
  ASSERT_TRUE(cv::imwrite(dir / "reference.jpg", image));
  EXPECT_EQ(ReadFileBytes(dir / "debug.jpg"), ReadFileBytes(dir / "reference.jpg"));
  // An unknown extension, none at all and a missing directory must each be reported by the return
  // value; an exception would fail the test.
  EXPECT_FALSE(imageio::WriteWithDefaults(dir / "debug.unknown", image));
  EXPECT_FALSE(imageio::WriteWithDefaults(dir / "no_extension", image));
  EXPECT_FALSE(imageio::WriteWithDefaults(dir / "missing/dir.png", image));
}

// The dynamic loader's reports in `dir` (LD_DEBUG_OUTPUT writes one file per
// process, named ld.<pid>).
std::string LoaderLog(const TempDir& dir) {
  // Joins the logs of all runs so far in no particular order, so callers may only search the text,
  // not rely on its sequence.
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
    const Bytes bytes = ReadFileBytes(entry.path().string());
    log.append(bytes.begin(), bytes.end());
  }
  return log;
}

// A JPEG to JPEG run without windows maps neither the codec library nor the
// window library (nor the toolkit under it); a PNG input loads the codecs.
TEST(LazyLibraries, BatchJpegRunLoadsNeitherCodecNorWindowLibrary) {
  TempDir dir;
  WriteFileBytes(dir / "in.jpg", MakeJpeg(Picture(64, 48, 3), {}));
  WriteFileBytes(dir / "in.png", Encode(".png", Picture(64, 48, 3)));
  RunOptions options;
  options.environment = {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", dir / "ld"}};
  // The run needs a process of its own, because this test binary links both libraries and has them
  // mapped from the start.
  const ProgramResult run = RunProgram({"-noperscrop", dir / "in.jpg", dir / "out.jpg"}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string log = LoaderLog(dir);
  // Without a log the three absence checks below would pass for nothing, so a library that is sure
  // to be loaded must show up first.
  ASSERT_NE(log.find("libopencv_core"), std::string::npos) << "no loader log";
  EXPECT_EQ(log.find("libopencv_imgcodecs"), std::string::npos);
  EXPECT_EQ(log.find("libopencv_highgui"), std::string::npos);
  EXPECT_EQ(log.find("libQt5"), std::string::npos);

  // This run has to come second, since its log lands in the same directory. The first run left no
  // trace of the codec library, so a hit now can only come from the PNG input.
  const ProgramResult png = RunProgram({"-noperscrop", dir / "in.png", dir / "out2.jpg"}, options);
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_NE(LoaderLog(dir).find("libopencv_imgcodecs"), std::string::npos);
}

}  // namespace
}  // namespace rectilux::testing
