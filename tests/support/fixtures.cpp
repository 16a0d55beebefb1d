/*
 * Builds small image files in memory, moves bytes to and from disk, and provides a temporary
 * folder that cleans up after itself. The format builders append header fields and pixels to one
 * byte vector in file order, so the order of the calls is the file layout. Little-endian helpers
 * serve GIF, TGA and the Exif data, big-endian ones PSD and the JPEG segment length. Impossible
 * requests throw, while a failed encode or write is recorded as a test failure and execution goes
 * on.
 */
#include "support/fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace rectilux::testing {

namespace {

// Low byte first: 300 is written as 0x2C 0x01. Bits above the sixteenth are dropped.
void PutLe16(Bytes* b, unsigned v) {
  b->push_back(static_cast<std::uint8_t>(v & 0xFF));
  b->push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
// High byte first: 300 is written as 0x01 0x2C.
void PutBe16(Bytes* b, unsigned v) {
  b->push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  b->push_back(static_cast<std::uint8_t>(v & 0xFF));
}
void PutBe32(Bytes* b, unsigned v) {
  PutBe16(b, v >> 16);
  PutBe16(b, v & 0xFFFF);
}

// LSB-first bit writer for GIF's LZW codes.
class CodeWriter {
 public:
  // New bits go above the `count_` bits still waiting, and full bytes leave from the bottom.
  // Put(256, 9) emits 0x00 and keeps one set bit; Put(5, 9) then makes 5 * 2 + 1 = 11 and emits
  // 0x0B. The code must fit in `bits`, or its excess would mix with the next code.
  void Put(unsigned code, int bits) {
    acc_ |= static_cast<std::uint64_t>(code) << count_;
    count_ += bits;
    while (count_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  // The last partial byte is filled up with zero bits. The bytes are moved out, so this is called
  // once, after the last code.
  Bytes Finish() {
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
    acc_ = 0;
    count_ = 0;
    return std::move(out_);
  }

 private:
  Bytes out_;
  // At most 7 bits wait here between calls, so a 9-bit code fits with ample room.
  std::uint64_t acc_ = 0;
  int count_ = 0;
};

}  // namespace

// The frames must be 8-bit BGR and of the same size: the headers take width and height from the
// first one, while the pixels are read by each frame's own size.
Bytes MakeGif(const std::vector<cv::Mat>& frames) {
  if (frames.empty()) throw std::invalid_argument("MakeGif: no frames");
  const int width = frames[0].cols, height = frames[0].rows;
  // All frames share this palette, so the limit of 256 colours counts them together. Indices
  // follow the first appearance of each colour.
  std::map<std::uint32_t, int> palette;  // 0xRRGGBB -> index
  for (const cv::Mat& f : frames) {
    for (int y = 0; y < f.rows; ++y) {
      for (int x = 0; x < f.cols; ++x) {
        const cv::Vec3b p = f.at<cv::Vec3b>(y, x);
        // OpenCV stores blue first, so a pixel (10, 20, 30) becomes 0x1E140A.
        const std::uint32_t rgb = (p[2] << 16) | (p[1] << 8) | p[0];
        if (!palette.count(rgb)) {
          const int index = static_cast<int>(palette.size());
          palette[rgb] = index;
        }
      }
    }
  }
  if (palette.size() > 256) throw std::invalid_argument("MakeGif: more than 256 colours");

  Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe16(&gif, static_cast<unsigned>(width));
  PutLe16(&gif, static_cast<unsigned>(height));
  gif.push_back(0xF7);  // global colour table of 256 entries
  gif.push_back(0);     // background colour index
  gif.push_back(0);     // pixel aspect ratio
  // The header announces 256 entries, so the table has its full 768 bytes even for fewer colours;
  // the rest stay black.
  Bytes table(256 * 3, 0);
  for (const auto& [rgb, index] : palette) {
    table[index * 3 + 0] = static_cast<std::uint8_t>(rgb >> 16);
    table[index * 3 + 1] = static_cast<std::uint8_t>(rgb >> 8);
    table[index * 3 + 2] = static_cast<std::uint8_t>(rgb);
  }
  gif.insert(gif.end(), table.begin(), table.end());

  for (const cv::Mat& f : frames) {
    gif.push_back(0x2C);  // image descriptor
    PutLe16(&gif, 0);
    PutLe16(&gif, 0);
    PutLe16(&gif, static_cast<unsigned>(width));
    PutLe16(&gif, static_cast<unsigned>(height));
    gif.push_back(0);  // no local table, not interlaced
    gif.push_back(8);  // LZW minimum code size
    // Every pixel is sent as a literal 9-bit code; a clear code every 100
    // codes keeps the decoder's table (and so the code width) small.
    constexpr unsigned kClear = 256, kEnd = 257;
    CodeWriter codes;
    int since_clear = 0;
    codes.Put(kClear, 9);
    for (int y = 0; y < f.rows; ++y) {
      for (int x = 0; x < f.cols; ++x) {
        // The decoder adds table entries from 258 on, one for each code after the first. A hundred
        // codes reach about 357, well below 512, where the code width would grow to 10 bits.
        if (since_clear == 100) {
          codes.Put(kClear, 9);
          since_clear = 0;
        }
        const cv::Vec3b p = f.at<cv::Vec3b>(y, x);
        // The lookup finds an existing entry, because the first pass went over the same pixels.
        codes.Put(static_cast<unsigned>(palette[(p[2] << 16) | (p[1] << 8) | p[0]]), 9);
        ++since_clear;
      }
    }
    codes.Put(kEnd, 9);
    const Bytes data = codes.Finish();
    // GIF data comes in blocks of at most 255 bytes, each led by its length: 600 bytes become 255,
    // 255 and 90. The zero byte after the loop ends the chain.
    for (std::size_t i = 0; i < data.size(); i += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - i);
      gif.push_back(static_cast<std::uint8_t>(n));
      gif.insert(gif.end(), data.begin() + static_cast<long>(i),
                 data.begin() + static_cast<long>(i + n));
    }
    gif.push_back(0);  // block terminator
  }
  gif.push_back(0x3B);  // trailer
  return gif;
}

Bytes MakePsd(const cv::Mat& bgr, int depth) {
  Bytes psd = {'8', 'B', 'P', 'S'};
  PutBe16(&psd, 1);             // version
  psd.insert(psd.end(), 6, 0);  // reserved
  PutBe16(&psd, 3);             // channels
  // PSD stores the height before the width.
  PutBe32(&psd, static_cast<unsigned>(bgr.rows));
  PutBe32(&psd, static_cast<unsigned>(bgr.cols));
  PutBe16(&psd, static_cast<unsigned>(depth));
  PutBe16(&psd, 3);                                 // RGB colour mode
  PutBe32(&psd, 0);                                 // colour mode data
  PutBe32(&psd, 0);                                 // image resources
  PutBe32(&psd, 0);                                 // layer and mask information
  PutBe16(&psd, 0);                                 // raw image data
  // The colours are stored as three whole planes, not pixel by pixel; counting down from 2 turns
  // OpenCV's BGR into R, G, B.
  for (int channel = 2; channel >= 0; --channel) {  // planes R, G, B
    for (int y = 0; y < bgr.rows; ++y) {
      for (int x = 0; x < bgr.cols; ++x) {
        const unsigned v = bgr.at<cv::Vec3b>(y, x)[channel];
        if (depth == 16) {
          // Multiplying by 257 repeats the byte in both halves, so 0x12 becomes 0x1212 and 255
          // becomes 65535, the full 16-bit range.
          PutBe16(&psd, v * 257);
        } else {
          psd.push_back(static_cast<std::uint8_t>(v));
        }
      }
    }
  }
  return psd;
}

Bytes MakeTga(const cv::Mat& image) {
  const bool grey = image.channels() == 1;
  Bytes tga = {0, 0, static_cast<std::uint8_t>(grey ? 3 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLe16(&tga, static_cast<unsigned>(image.cols));
  PutLe16(&tga, static_cast<unsigned>(image.rows));
  tga.push_back(grey ? 8 : 24);
  // Without this bit a reader would take the first row as the bottom one and show the image upside
  // down.
  tga.push_back(0x20);  // rows stored top to bottom
  for (int y = 0; y < image.rows; ++y) {
    // Going row by row also handles an image that is a view into a larger one, whose rows are not
    // contiguous.
    const std::uint8_t* row = image.ptr<std::uint8_t>(y);
    tga.insert(tga.end(), row, row + image.cols * image.channels());  // BGR as TGA stores it
  }
  return tga;
}

// Puts an Exif segment directly after the two-byte start marker, so `jpeg` must hold at least
// those two bytes. The rest of the file is copied unchanged.
Bytes WithExifOrientation(const Bytes& jpeg, int orientation) {
  // "II" makes the numbers that follow little-endian. The offset 8 counts from "II", not from
  // "Exif".
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  PutLe16(&exif, 1);                      // one IFD entry
  PutLe16(&exif, 0x0112);                 // Orientation
  PutLe16(&exif, 3);                      // SHORT
  exif.insert(exif.end(), {1, 0, 0, 0});  // count 1
  PutLe16(&exif, static_cast<unsigned>(orientation));
  exif.insert(exif.end(), {0, 0});        // value padding
  exif.insert(exif.end(), {0, 0, 0, 0});  // no next IFD
  Bytes segment = {0xFF, 0xE1};
  // The length includes its own two bytes but not the marker: 32 bytes of Exif data give 34. It is
  // big-endian, as JPEG requires, whatever order the Exif data uses.
  PutBe16(&segment, static_cast<unsigned>(exif.size() + 2));
  segment.insert(segment.end(), exif.begin(), exif.end());
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

Bytes Encode(const std::string& extension, const cv::Mat& image, const std::vector<int>& params) {
  Bytes bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes, params)) << extension;
  return bytes;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Existing content is replaced entirely, so a shorter write leaves no old tail. The folder must
// exist already.
void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << path;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so `pattern`
  // holds the real path afterwards.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rectilux_test_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Tests may have taken permissions away, so the top folder is opened up first and each subfolder
// before the iterator steps into it. The error_code overloads keep the filesystem calls from
// throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code error;
  ::chmod(path_.c_str(), 0700);
  // Make every directory writable again so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // chmod follows links, so links are skipped to leave folders outside the temporary one alone.
    if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, error);
}

}  // namespace rectilux::testing
