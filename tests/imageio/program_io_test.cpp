// The image-file behaviour of the whole program, run as a child process.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "image_test_util.h"
#include "imageio/image_io.h"
#include "support/fixtures.h"
#include "support/run_program.h"

namespace rectilux::testing {
namespace {

// Uses lstat, so a dangling link counts as present. An lstat error of whatever kind counts as
// absent.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A photo-like input without hard edges, so that lossy formats stay close.
cv::Mat Smooth(int width, int height) {
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // At the 40 x 32 used below the values stay inside a byte: blue ends at 40 + 3 * 39 = 157,
      // green at 30 + 4 * 31 = 154, red at 200 - 78 - 31 = 91. A much larger size would wrap in
      // the casts and bring back hard edges.
      image.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uchar>(40 + 3 * x), static_cast<uchar>(30 + 4 * y),
                    static_cast<uchar>(200 - 2 * x - y));
    }
  }
  return image;
}

TEST(ProgramImageFiles, NoPerspectiveCropRoundTripsAPngExactly) {
  TempDir dir;
  const cv::Mat image = Pattern(41, 29);
  WriteFileBytes(dir / "in.png", Encode(".png", image));
  const ProgramResult run = RunProgram({"-noperscrop", dir / "in.png", dir / "out.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(MaxDifference(cv::imread(dir / "out.png", cv::IMREAD_UNCHANGED), image), 0);
}

TEST(ProgramImageFiles, EveryReadableFormatConvertsToEveryWritableOne) {
  TempDir dir;
  const cv::Mat image = Smooth(40, 32);
  cv::Mat palette_image = image.clone();  // GIF: at most 256 colours
  palette_image.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) {
    // Keeping the top two bits leaves four values per channel, so at most 4 * 4 * 4 = 64 colours;
    // 157 becomes 128, for example.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uchar>(p[c] & 0xC0);
  });
  // The number pairs are OpenCV's encoder parameters: 1 is JPEG quality and 64 is WebP quality,
  // where a value above 100 means lossless.
  const std::vector<std::pair<std::string, Bytes>> inputs = {
      {"in.tga", MakeTga(image)},
      {"in.gif", MakeGif({palette_image})},
      {"in.psd", MakePsd(image, 8)},
      {"in.png", Encode(".png", image)},
      {"in.jpg", Encode(".jpg", image, {1, 98})},
      {"in.tif", Encode(".tif", image)},
      {"in.bmp", Encode(".bmp", image)},
      {"in.webp", Encode(".webp", image, {64, 101})},
  };
  // One output per encoder, plus every other extension once.
  const std::vector<std::string> outputs = {"out.bmp",  "out.jpg", "out.png",
                                            "out.webp", "out.tif", "out.tga"};
  const std::vector<std::string> aliases = {"out.dib", "OUT.JPEG", "out.jpe", "out.tiff",
                                            "out.vda", "out.icb",  "out.vst"};
  // Compares the output with the input file as ReadImage sees it, not with the image in memory, so
  // loss in the input's own encoding does not count against the conversion. -overwrite is needed
  // because the same output names are written again for each input.
  auto check = [&](const std::string& in, const std::string& out) {
    SCOPED_TRACE(in + " -> " + out);
    const ProgramResult run = RunProgram({"-noperscrop", "-overwrite", dir / in, dir / out});
    // ASSERT leaves only this lambda, so the remaining pairs still run.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const cv::Mat expected = imageio::ReadImage(dir / in);
    const cv::Mat written = imageio::ReadImage(dir / out);
    // The key is in lower case, so OUT.JPEG takes the lossy branch too.
    const std::string key = imageio::ExtensionKey(out);
    if (key == ".jpg" || key == ".jpeg" || key == ".jpe") {
      EXPECT_GT(cv::PSNR(written, expected), 30);
    } else {
      EXPECT_EQ(MaxDifference(written, expected), 0);
    }
  };
  for (const auto& [name, bytes] : inputs) {
    WriteFileBytes(dir / name, bytes);
    for (const std::string& out : outputs) check(name, out);
  }
  for (const std::string& out : aliases) check("in.png", out);
  // Names outside ASCII pass through unchanged on both reading routes.
  WriteFileBytes(dir / "входной файл 📷.Tga", MakeTga(image));
  check("входной файл 📷.Tga", "выход 📄.png");
  // Reads the PNG that the check above wrote, so these two must stay in this order.
  check("выход 📄.png", "выход 📄.jpg");
}

TEST(ProgramImageFiles, OutputChecksComeBeforeTheInputIsRead) {
  TempDir dir;
  WriteFileBytes(dir / "in.png", Encode(".png", Pattern()));
  WriteFileBytes(dir / "taken.png", {1, 2, 3});
  ASSERT_EQ(::mkdir((dir / "folder.png").c_str(), 0755), 0);
  // This file is not created, so the message shows how far the run got: an output error means that
  // the output check stopped it before the read, and the read error appears only once the output
  // is accepted, as for out.png.
  const std::string missing = dir / "missing.png";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The last case has a readable input and -overwrite, so it passes both earlier stages and fails
  // only at the write, because a directory stands at the output path.
  const std::vector<Case> cases = {
      {{missing, dir / "out.gif"},
       "Error: could not find encoder for the specified extension \".gif\"\n"},
      {{missing, dir / "out"}, "Error: could not find encoder for the specified extension \"\"\n"},
      {{missing, dir / "taken.png"}, "Error: could not overwrite image\n"},
      {{"-test", missing, dir / "taken.png"}, "Error: could not overwrite image\n"},
      {{missing, dir / "folder.png"}, "Error: could not overwrite image\n"},
      {{missing, dir / "out.png"}, "Error: failed to read image file\n"},
      {{"-noperscrop", "-overwrite", dir / "in.png", dir / "folder.png"},
       "Error: failed to write image file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProgramResult run = RunProgram(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // Three of the cases name other outputs or directories; those aimed at this file must leave its
  // bytes alone.
  EXPECT_EQ(ReadFileBytes(dir / "taken.png"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(Exists(dir / "out.png"));
}

TEST(ProgramImageFiles, TestModeWritesNothing) {
  TempDir dir;
  WriteFileBytes(dir / "in.png", Encode(".png", Pattern()));
  WriteFileBytes(dir / "taken.png", {1, 2, 3});
  ProgramResult run = RunProgram({"-test", "-noperscrop", dir / "in.png", dir / "out.png"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(Exists(dir / "out.png"));
  // Here -overwrite permits the replacement, so only test mode keeps the old bytes in place.
  run = RunProgram({"-test", "-overwrite", "-noperscrop", dir / "in.png", dir / "taken.png"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(dir / "taken.png"), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace rectilux::testing
