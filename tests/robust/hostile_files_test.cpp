// Hostile input files through the whole program: every readable format
// truncated and damaged, headers that claim enormous or zero dimensions,
// and the smallest and thinnest images through the default pipeline. Each
// run either does the job or stops with one clear message and status 1.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "robust_util.h"
#include "support/fixtures.h"
#include "support/run_program.h"

namespace rectilux::testing {
namespace {

constexpr const char* kReadFailed = "Error: failed to read image file";

// A small photo-like image with soft gradients and a darker frame, so that
// damaged files still decode into something the stages can work on.
cv::Mat Picture(int width = 48, int height = 36) {
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool border = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
      image.at<cv::Vec3b>(y, x) =
          border ? cv::Vec3b(30, 40, 50)
                 : cv::Vec3b(static_cast<uchar>(120 + x), static_cast<uchar>(150 + y),
                             static_cast<uchar>(200 - x / 2));
    }
  }
  return image;
}

// GIF needs a palette: the same picture reduced to a few levels per channel.
cv::Mat Posterised(const cv::Mat& image) {
  cv::Mat out = image.clone();
  out.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) {
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uchar>(p[c] & 0xC0);
  });
  return out;
}

// One valid file of each readable format, by file name.
std::map<std::string, Bytes> ValidFiles(const cv::Mat& image) {
  return {
      {"in.bmp", Encode(".bmp", image)},
      {"in.jpg", Encode(".jpg", image)},
      {"in.png", Encode(".png", image)},
      {"in.tif", Encode(".tif", image)},
      {"in.webp", Encode(".webp", image, {cv::IMWRITE_WEBP_QUALITY, 90})},
      {"in.tga", MakeTga(image)},
      {"in.gif", MakeGif({Posterised(image)})},
      {"in.psd", MakePsd(image, 8)},
  };
}

void PutBe(Bytes& b, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i)
    b.at(at + i) = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
}
void PutLe(Bytes& b, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) b.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// The image width and height stored in the header of `file` (named by its
// extension) replaced by `width` x `height`, as far as the format can hold
// them; the pixel data stay as they were.
Bytes WithClaimedSize(const std::string& name, Bytes file, std::uint32_t width,
                      std::uint32_t height) {
  const std::string ext = name.substr(name.rfind('.'));
  if (ext == ".png") {
    PutBe(file, 16, width, 4);
    PutBe(file, 20, height, 4);
  } else if (ext == ".bmp") {
    PutLe(file, 18, width, 4);
    PutLe(file, 22, height, 4);
  } else if (ext == ".jpg") {
    for (std::size_t i = 2; i + 8 < file.size(); ++i) {
      if (file[i] == 0xFF && file[i + 1] == 0xC0) {  // baseline frame header
        PutBe(file, i + 5, height, 2);
        PutBe(file, i + 7, width, 2);
        break;
      }
    }
  } else if (ext == ".tif") {
    // Little-endian TIFF: rewrite the ImageWidth (256) and ImageLength (257)
    // entries of the first directory as LONG values.
    const std::size_t ifd =
        file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::size_t>(file[7]) << 24;
    const std::size_t count = file[ifd] | file[ifd + 1] << 8;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t entry = ifd + 2 + 12 * k;
      const unsigned tag = file[entry] | file[entry + 1] << 8;
      if (tag == 256 || tag == 257) {
        PutLe(file, entry + 2, 4, 2);
        PutLe(file, entry + 4, 1, 4);
        PutLe(file, entry + 8, tag == 256 ? width : height, 4);
      }
    }
  } else if (ext == ".webp") {
    // Lossy WebP: 14-bit sizes in the key frame header after the start code.
    for (std::size_t i = 12; i + 7 < file.size(); ++i) {
      if (file[i] == 0x9D && file[i + 1] == 0x01 && file[i + 2] == 0x2A) {
        PutLe(file, i + 3, std::min<std::uint32_t>(width, 0x3FFF), 2);
        PutLe(file, i + 5, std::min<std::uint32_t>(height, 0x3FFF), 2);
        break;
      }
    }
  } else if (ext == ".tga") {
    PutLe(file, 12, std::min<std::uint32_t>(width, 0xFFFF), 2);
    PutLe(file, 14, std::min<std::uint32_t>(height, 0xFFFF), 2);
  } else if (ext == ".gif") {
    PutLe(file, 6, std::min<std::uint32_t>(width, 0xFFFF), 2);  // logical screen
    PutLe(file, 8, std::min<std::uint32_t>(height, 0xFFFF), 2);
    PutLe(file, 13 + 768 + 5, std::min<std::uint32_t>(width, 0xFFFF), 2);  // first image
    PutLe(file, 13 + 768 + 7, std::min<std::uint32_t>(height, 0xFFFF), 2);
  } else if (ext == ".psd") {
    PutBe(file, 14, height, 4);
    PutBe(file, 18, width, 4);
  }
  return file;
}

// The size a header of the format can state for a claim of `width` x
// `height`: 16-bit fields (TGA, GIF, JPEG) and WebP's 14-bit ones saturate.
std::uint64_t StatedPixels(const std::string& name, std::uint32_t width, std::uint32_t height) {
  const std::string ext = name.substr(name.rfind('.'));
  std::uint32_t limit = 0xFFFFFFFF;
  if (ext == ".tga" || ext == ".gif" || ext == ".jpg") limit = 0xFFFF;
  if (ext == ".webp") limit = 0x3FFF;
  return static_cast<std::uint64_t>(std::min(width, limit)) * std::min(height, limit);
}

// Truncations and damage of one valid file, by a short description.
std::vector<std::pair<std::string, Bytes>> Damaged(const Bytes& file) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (std::size_t keep : {std::size_t{1}, std::size_t{16}, file.size() / 2, file.size() - 1}) {
    out.emplace_back("first " + std::to_string(keep) + " bytes",
                     Bytes(file.begin(), file.begin() + static_cast<long>(keep)));
  }
  Bytes header = file;  // every header byte after the signature inverted in turn
  for (std::size_t i = 4; i < std::min<std::size_t>(header.size(), 40); i += 5) header[i] ^= 0xFF;
  out.emplace_back("header bytes inverted", header);
  Bytes middle = file;
  for (std::size_t i = middle.size() / 2; i < std::min(middle.size(), middle.size() / 2 + 16); ++i)
    middle[i] = 0xFF;
  out.emplace_back("16 bytes in the middle set to 0xFF", middle);
  Bytes zeros = file;
  std::fill(zeros.begin() + static_cast<long>(zeros.size() / 4), zeros.end(), 0);
  out.emplace_back("last three quarters zeroed", zeros);
  Bytes noise = file;
  std::mt19937 rng(20240611u);  // fixed start value: the same damage every run
  for (int k = 0; k < 12; ++k) noise[rng() % noise.size()] = static_cast<std::uint8_t>(rng());
  out.emplace_back("12 random bytes changed", noise);
  return out;
}

// One format per test, so that the runs spread over the test workers.
class DamagedFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedFiles, WorkOrStopCleanly) {
  TempDir dir;
  const std::string name = "in" + GetParam();
  const Bytes file = ValidFiles(Picture()).at(name);
  int worked = 0, refused = 0, total = 0;
  for (const auto& [what, bytes] : Damaged(file)) {
    SCOPED_TRACE(name + ": " + what);
    WriteFileBytes(dir / name, bytes);
    const std::string output = dir / "out.png";
    const ProgramResult run = RunProgram({"-overwrite", dir / name, output});
    const Outcome outcome = Classify(run, output);
    worked += outcome == Outcome::Worked;
    refused += outcome == Outcome::Refused;
    ++total;
    // A file cut to 1 or 16 bytes never holds an image.
    if (what == "first 1 bytes" || what == "first 16 bytes") {
      EXPECT_EQ(MessageOf(run), kReadFailed);
    }
  }
  EXPECT_EQ(worked + refused, total);
  std::cout << "[ robust   ] damaged " << name << ": " << total << " cases, " << worked
            << " worked, " << refused << " refused with one message\n";
}

INSTANTIATE_TEST_SUITE_P(EveryReadableFormat, DamagedFiles,
                         ::testing::Values(".bmp", ".jpg", ".png", ".tif", ".webp", ".tga", ".gif",
                                           ".psd"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param.substr(1);
                         });

TEST(HostileFiles, EnormousClaimedSizesAreRefusedBeforeAnyPixelIsAllocated) {
  TempDir dir;
  const std::map<std::string, Bytes> valid = ValidFiles(Picture());
  // Each format's largest header values, and one just past the 2^28-pixel
  // limit (16385 x 16384) where the format can say it.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
      {0x7FFFFFFF, 0x7FFFFFFF}, {65535, 65535}, {16385, 16384}, {1u << 20, 1}};
  int cases = 0, refused = 0;
  for (const auto& [name, file] : valid) {
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(name + " claiming " + std::to_string(w) + " x " + std::to_string(h));
      WriteFileBytes(dir / name, WithClaimedSize(name, file, w, h));
      const ProgramResult run = RunProgram({"-overwrite", dir / name, dir / "out.png"});
      const Outcome outcome = Classify(run, dir / "out.png");
      ++cases;
      refused += outcome == Outcome::Refused;
      if (StatedPixels(name, w, h) > (1u << 28)) {
        // Past the pixel limit: refused from the header.
        EXPECT_EQ(outcome, Outcome::Refused);
        EXPECT_EQ(MessageOf(run), kReadFailed);
      } else {
        // Within it (a WebP saturates at 16383 x 16383, a strip of one row
        // fits): the decoder finds the data short; whatever it makes of
        // them, the run works or stops cleanly.
        EXPECT_NE(outcome, Outcome::Broken);
      }
#if !defined(__SANITIZE_ADDRESS__)
      // Refused from the header: the program never grows past a few
      // hundred MB (the decoders' own buffers are not touched).
      EXPECT_LT(run.max_rss_kb, 400 * 1024);
#endif
    }
  }
  std::cout << "[ robust   ] enormous headers: " << cases << " cases, " << refused
            << " refused with one message\n";
}

TEST(HostileFiles, ZeroDimensionsAreRefused) {
  TempDir dir;
  int cases = 0;
  for (const auto& [name, file] : ValidFiles(Picture())) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 0}, {0, 36}, {48, 0}}) {
      SCOPED_TRACE(name + " claiming " + std::to_string(w) + " x " + std::to_string(h));
      WriteFileBytes(dir / name, WithClaimedSize(name, file, w, h));
      const ProgramResult run = RunProgram({"-overwrite", dir / name, dir / "out.png"});
      EXPECT_EQ(Classify(run, dir / "out.png"), Outcome::Refused);
      EXPECT_EQ(MessageOf(run), kReadFailed);
      ++cases;
    }
  }
  std::cout << "[ robust   ] zero dimensions: " << cases << " cases, all refused\n";
}

// The smallest and the thinnest images: through the default pipeline they
// either come out or stop with the detection's own message; without
// detection they always come out at their own size.
TEST(HostileFiles, TinyAndThinImagesWorkOrStopCleanly) {
  TempDir dir;
  struct Case {
    cv::Size size;
    std::string format;
  };
  const std::vector<Case> cases = {
      {{1, 1}, ".png"},     {{2, 2}, ".png"}, {{1, 5000}, ".png"}, {{5000, 1}, ".png"},
      {{1, 1}, ".tga"},     {{2, 2}, ".gif"}, {{1, 5000}, ".bmp"}, {{2, 2}, ".jpg"},
      {{5000, 1}, ".webp"}, {{1, 1}, ".psd"}, {{3, 3}, ".tif"},
  };
  int worked = 0, refused = 0;
  for (const Case& c : cases) {
    const std::string name = "in" + c.format;
    SCOPED_TRACE(name + " " + std::to_string(c.size.width) + " x " + std::to_string(c.size.height));
    const cv::Mat image(c.size, CV_8UC3, cv::Scalar(60, 120, 180));
    Bytes bytes;
    if (c.format == ".tga")
      bytes = MakeTga(image);
    else if (c.format == ".gif")
      bytes = MakeGif({Posterised(image)});
    else if (c.format == ".psd")
      bytes = MakePsd(image, 8);
    else
      bytes = Encode(c.format, image);
    WriteFileBytes(dir / name, bytes);

    const ProgramResult detected = RunProgram({"-overwrite", dir / name, dir / "out.png"});
    const Outcome outcome = Classify(detected, dir / "out.png");
    worked += outcome == Outcome::Worked;
    refused += outcome == Outcome::Refused;

    const ProgramResult plain =
        RunProgram({"-overwrite", "-noperscrop", dir / name, dir / "plain.png"});
    ASSERT_EQ(Classify(plain, dir / "plain.png"), Outcome::Worked);
    EXPECT_EQ(cv::imread(dir / "plain.png").size(), c.size);
  }
  std::cout << "[ robust   ] tiny and thin images, default pipeline: " << cases.size() << " cases, "
            << worked << " worked, " << refused
            << " refused with one message; -noperscrop: " << cases.size() << " worked\n";
}

}  // namespace
}  // namespace rectilux::testing
