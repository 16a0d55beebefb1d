/*
 * Exercises the two stages of image output: PrepareOutput turns settings and a path into an
 * OutputPlan or throws, and WriteImage carries that plan out. Encoder settings are confirmed from
 * the written bytes, with small readers for the JPEG, TIFF and WebP structures, and pixels by
 * decoding the file again. The replacement tests look at the directory and the old file around a
 * write, both when it succeeds and when it fails. Most writes go through Plan, which turns
 * overwriting on so that a test can reuse a name.
 */
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "image_test_util.h"
#include "imageio/image_io.h"
#include "support/fixtures.h"

namespace rectilux::testing {
namespace {

using imageio::OutputPlan;
using imageio::PrepareOutput;
using imageio::WriteImage;

const char kWriteFailed[] = "Error: failed to write image file\n";

// ---- Reading encoder settings back from the bytes -------------------------

struct JpegLayout {
  // Stays 0 when no frame header is found.
  int frame_marker = 0;                       // 0xC0 baseline, 0xC2 progressive
  std::vector<std::pair<int, int>> sampling;  // per component: horizontal, vertical
  std::vector<Bytes> huffman_tables;          // DHT segment payloads
};

// Walks the marker segments up to the first scan. A segment is 0xFF, the marker, a big-endian
// length that counts its own two bytes, then the payload: a length of 17 means 15 payload bytes,
// and the next segment starts 19 bytes further on.
JpegLayout ParseJpeg(const Bytes& b) {
  JpegLayout layout;
  // Skips the two-byte start-of-image marker, which has no length field.
  std::size_t pos = 2;
  while (pos + 4 <= b.size() && b[pos] == 0xFF) {
    const int marker = b[pos + 1];
    const std::size_t length = (b[pos + 2] << 8) | b[pos + 3];
    const std::size_t body = pos + 4;
    // A segment that runs past the end stops the walk, and the caller gets what was gathered so
    // far.
    if (body + length - 2 > b.size()) break;
    if (marker == 0xC4)
      layout.huffman_tables.emplace_back(b.begin() + body, b.begin() + body + length - 2);
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      layout.frame_marker = marker;
      // The frame payload starts with precision (1 byte), height (2) and width (2), so the
      // component count is at offset 5. Three bytes per component follow: id, sampling factors,
      // table number.
      const int components = b[body + 5];
      for (int c = 0; c < components; ++c) {
        const int factors = b[body + 6 + 3 * c + 1];
        // The high four bits are horizontal and the low four vertical, so 0x21 gives (2, 1).
        layout.sampling.emplace_back(factors >> 4, factors & 15);
      }
    }
    // Tables defined after the first scan header, as a progressive file may have, are therefore
    // not collected.
    if (marker == 0xDA) break;  // entropy-coded data follows
    pos += 2 + length;
  }
  return layout;
}

// Value of a tag in the first directory of a classic TIFF file; -1 if absent.
long TiffTag(const Bytes& b, int wanted) {
  // A file in big-endian order starts with "MM", one in little-endian order with "II".
  const bool big = b.at(0) == 'M';
  // Reads an n-byte number in the file's byte order; the little-endian bytes 03 01 give 3 + 256 =
  // 259. The checked at() makes a file that is too short throw instead of reading outside the
  // buffer.
  auto get = [&](std::size_t at, int n) {
    long v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<long>(b.at(at + (big ? n - 1 - i : i))) << (8 * i);
    return v;
  };
  // Bytes 4 to 7 hold the offset of the first directory.
  const std::size_t ifd = static_cast<std::size_t>(get(4, 4));
  const long count = get(ifd, 2);
  for (long i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the two-byte count: tag at 0, type at 2, number of values at 4,
    // value at 8.
    const std::size_t entry = ifd + 2 + static_cast<std::size_t>(i) * 12;
    // Type 3 is a 16-bit value stored at the start of the four-byte field. Reading four bytes of
    // it in a big-endian file would turn 5 into 5 * 65536. The result is meaningful for tags with
    // a single value, since longer ones store an offset here.
    if (get(entry, 2) == wanted) return get(entry + 8, get(entry + 2, 2) == 3 ? 2 : 4);
  }
  return -1;
}

// The first chunk's name follows "RIFF", the size and "WEBP", four bytes each. The input must have
// at least 16 bytes.
std::string WebpChunk(const Bytes& b) { return std::string(b.begin() + 12, b.begin() + 16); }

std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  // A directory that cannot be opened gives the same empty set as an empty one.
  if (DIR* d = ::opendir(directory.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits.
  return st.st_mode & 07777;
}

// A plan as PrepareOutput makes it for `path` and the settings.
OutputPlan Plan(const std::string& path, Settings settings = {}) {
  // The settings arrive by value, so the caller's copy keeps its own overwrite flag.
  settings.overwrite.given = true;
  return PrepareOutput(settings, path);
}

// Writes `image` as the plan says and returns the file's bytes.
Bytes WriteAndLoad(const TempDir& dir, const std::string& name, const cv::Mat& image,
                   Settings settings = {}) {
  WriteImage(Plan(dir / name, settings), image);
  return ReadFileBytes(dir / name);
}

cv::Mat Gradient(int width, int height, int channels) {
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uchar>(x * 255 / width), static_cast<uchar>(y * 255 / height),
                    static_cast<uchar>((x + y) * 127 / (width + height)));
    }
  }
  // Only a count of 1 changes the image; with another count it keeps its three channels.
  if (channels == 1) cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
  return image;
}

// ---- Output checks ----------------------------------------------------------

TEST(PrepareOutput, BuildsTheEncoderParametersFromTheExtension) {
  // Sets the options of several formats at once, so each tuned case also shows that the settings
  // of other formats stay out of its parameters.
  Settings tuned;
  tuned.jpg.quality = 80;
  tuned.jpgbo.given = tuned.jpgp.given = true;
  tuned.jpgs.subsampling = 444;
  tuned.png.level = 7;
  tuned.webp.quality = 60;
  tuned.tif.given = true;
  tuned.tga.given = true;
  tuned.test.given = true;

  struct Case {
    std::string path;
    bool tuned;
    std::string key;
    std::vector<int> params;
  };
  // The parameters are pairs of id and value. For JPEG, 1 goes with the quality, 3 with jpgbo, 2
  // with jpgp and 9 with the subsampling; for TIFF, 259 is the compression tag and 1 means none.
  // An empty list leaves the encoder at its defaults.
  const std::vector<Case> cases = {
      {"out.JPG", false, ".jpg", {1, 95, 3, 0, 2, 0, 9, 420}},
      {"out.jpeg", true, ".jpeg", {1, 80, 3, 1, 2, 1, 9, 444}},
      {"dir.x/out.jpe", false, ".jpe", {1, 95, 3, 0, 2, 0, 9, 420}},
      {"out.png", false, ".png", {16, 3}},
      {"out.Png", true, ".png", {16, 7}},  // -tif has no effect here
      {"out.webp", false, ".webp", {64, 101}},
      {"out.webp", true, ".webp", {64, 60}},
      {"out.tif", false, ".tif", {}},
      {"out.TIFF", true, ".tiff", {259, 1}},
      {"out.bmp", true, ".bmp", {}},
      {"out.dib", false, ".dib", {}},
      {"out.tga", false, ".tga", {}},
      {"out.vda", true, ".vda", {}},
      {"out.ICB", false, ".icb", {}},
      {"out.vst", true, ".vst", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The directory dir.x is not created, so a plan is expected even for a path that could not be
    // written yet.
    const OutputPlan plan = PrepareOutput(c.tuned ? tuned : Settings{}, dir / c.path);
    EXPECT_EQ(plan.path, dir / c.path);
    EXPECT_EQ(plan.key, c.key);
    EXPECT_EQ(plan.params, c.params);
    // These two flags follow the settings alone and are expected in the plan for every extension,
    // not just for TGA.
    EXPECT_EQ(plan.tga_rle, !c.tuned);
    EXPECT_EQ(plan.test, c.tuned);
  }
}

TEST(PrepareOutput, RefusesExistingOutputsFirstThenUnknownExtensions) {
  TempDir dir;
  WriteFileBytes(dir / "exists.png", {1, 2, 3});
  WriteFileBytes(dir / "exists.gif", {1, 2, 3});
  ASSERT_EQ(::mkdir((dir / "folder.png").c_str(), 0755), 0);
  // The target does not exist, so a check that follows links would miss this name; the link itself
  // must count as an existing output.
  ASSERT_EQ(::symlink("nowhere.png", (dir / "dangling.png").c_str()), 0);
  const std::string exists = "Error: could not overwrite image\n";
  auto no_encoder = [](const std::string& key) {
    return "Error: could not find encoder for the specified extension \"" + key + "\"\n";
  };
  struct Case {
    std::string name;
    bool overwrite;
    bool test;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"out.gif", false, false, no_encoder(".gif")},
      {"OUT.PSD", false, false, no_encoder(".psd")},
      {"out", false, false, no_encoder("")},
      {"out.png.d/out", true, false, no_encoder("")},
      {"out.", false, false, no_encoder(".")},
      {"exists.png", false, false, exists},
      {"exists.png", false, true, exists},  // checked in test mode too
      {"folder.png", false, false, exists},
      {"dangling.png", false, false, exists},
      {"exists.gif", false, false, exists},  // existence is checked before the extension
      {"exists.gif", true, false, no_encoder(".gif")},
      {"exists.png", true, false, ""},
      {"exists.png", true, true, ""},
      {"folder.png", true, false, ""},  // refused only when writing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.overwrite ? " -overwrite" : "") + (c.test ? " -test" : ""));
    Settings settings;
    settings.overwrite.given = c.overwrite;
    settings.test.given = c.test;
    if (c.message.empty()) {
      EXPECT_NO_THROW(PrepareOutput(settings, dir / c.name));
    } else {
      const Failure failure = CatchFailure([&] { PrepareOutput(settings, dir / c.name); });
      EXPECT_EQ(failure.text(), c.message);
      EXPECT_EQ(failure.stream(), Stream::Err);
      EXPECT_EQ(failure.status(), 1);
    }
  }
}

// ---- Encoder settings, read back from the written bytes --------------------

TEST(WriteImage, JpegSamplingFactorsFollowTheSubsamplingCode) {
  struct Case {
    int code;
    std::pair<int, int> first;  // horizontal, vertical
  };
  const std::vector<Case> cases = {
      {411, {4, 1}}, {420, {2, 2}}, {422, {2, 1}}, {440, {1, 2}}, {444, {1, 1}}};
  TempDir dir;
  // A grey JPEG has a single component, yet it must carry the same first factors as a colour one.
  for (const int channels : {3, 1}) {
    const cv::Mat image = Gradient(64, 48, channels);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.code) + " with " + std::to_string(channels) + " channel(s)");
      Settings settings;
      settings.jpgs.subsampling = c.code;
      const Bytes bytes = WriteAndLoad(dir, "out.jpg", image, settings);
      const JpegLayout layout = ParseJpeg(bytes);
      // Must stop here on a mismatch, because the lines below index the list by channel.
      ASSERT_EQ(layout.sampling.size(), static_cast<std::size_t>(channels));
      EXPECT_EQ(layout.sampling[0], c.first);
      // The factors are relative: with the first component at 2 x 2 and the others at 1 x 1,
      // colour is stored at half the width and half the height.
      for (int i = 1; i < channels; ++i) EXPECT_EQ(layout.sampling[i], std::make_pair(1, 1));
      // The file decodes to the image it was made from.
      const cv::Mat back = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
      EXPECT_LE(MaxDifference(back, image), 12);
    }
  }
}

TEST(WriteImage, JpegProgressiveOptimisedTablesAndClampedQuality) {
  TempDir dir;
  const cv::Mat image = Gradient(96, 64, 3);
  auto write = [&](int quality, bool optimize, bool progressive) {
    Settings settings;
    settings.jpg.quality = quality;
    settings.jpgbo.given = optimize;
    settings.jpgp.given = progressive;
    return WriteAndLoad(dir, "out.jpe", image, settings);
  };
  const Bytes plain = write(90, false, false);
  const Bytes optimised = write(90, true, false);
  const Bytes progressive = write(90, false, true);
  EXPECT_EQ(ParseJpeg(plain).frame_marker, 0xC0);
  // Optimising changes the Huffman tables but not the kind of frame, so the marker stays baseline.
  EXPECT_EQ(ParseJpeg(optimised).frame_marker, 0xC0);
  EXPECT_EQ(ParseJpeg(progressive).frame_marker, 0xC2);
  // Optimised Huffman tables replace the standard ones and shrink the file.
  EXPECT_NE(ParseJpeg(optimised).huffman_tables, ParseJpeg(plain).huffman_tables);
  EXPECT_LT(optimised.size(), plain.size());
  // The same pixels whatever the coding.
  EXPECT_EQ(cv::norm(cv::imdecode(plain, cv::IMREAD_COLOR),
                     cv::imdecode(optimised, cv::IMREAD_COLOR), cv::NORM_INF),
            0);
  // Quality is clamped to 0..100.
  EXPECT_EQ(write(-5, false, false), write(0, false, false));
  EXPECT_EQ(write(150, false, false), write(100, false, false));
  // Lower quality must also shrink the file, which shows that the value reaches the encoder and is
  // not merely accepted.
  EXPECT_LT(write(10, false, false).size(), plain.size());
}

TEST(WriteImage, WebpIsLosslessAbove100AndLossyOtherwise) {
  TempDir dir;
  const cv::Mat image = Gradient(40, 30, 3);
  auto write = [&](int quality, const cv::Mat& source) {
    Settings settings;
    settings.webp.quality = quality;
    return WriteAndLoad(dir, "out.webp", source, settings);
  };
  const Bytes lossless = write(101, image);
  EXPECT_EQ(WebpChunk(lossless), "VP8L");
  EXPECT_EQ(MaxDifference(cv::imdecode(lossless, cv::IMREAD_COLOR), image), 0);
  // 100 is still lossy, so the switch to lossless lies exactly between 100 and 101.
  EXPECT_EQ(WebpChunk(write(100, image)), "VP8 ");
  EXPECT_EQ(write(0, image), write(1, image));  // below 1 counts as 1
  // One channel becomes three equal channels.
  const cv::Mat grey = Gradient(40, 30, 1);
  const cv::Mat back = cv::imdecode(write(101, grey), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(back.type(), CV_8UC3);
  cv::Mat expected;
  cv::cvtColor(grey, expected, cv::COLOR_GRAY2BGR);
  EXPECT_EQ(MaxDifference(back, expected), 0);
}

TEST(WriteImage, TiffIsLzwWithPredictorUnlessUncompressedIsAsked) {
  TempDir dir;
  for (const int channels : {3, 1}) {
    SCOPED_TRACE(channels);
    const cv::Mat image = Gradient(40, 30, channels);
    const Bytes lzw = WriteAndLoad(dir, "out.tif", image);
    // In tag 259 the value 5 means LZW and 1 means no compression; tag 277 below is the number of
    // samples per pixel.
    EXPECT_EQ(TiffTag(lzw, 259), 5);
    EXPECT_EQ(TiffTag(lzw, 317), 2);  // horizontal differencing
    EXPECT_EQ(TiffTag(lzw, 277), channels);
    Settings settings;
    settings.tif.given = true;
    const Bytes raw = WriteAndLoad(dir, "out.tiff", image, settings);
    EXPECT_EQ(TiffTag(raw, 259), 1);
    EXPECT_EQ(MaxDifference(cv::imdecode(raw, cv::IMREAD_UNCHANGED), image), 0);
    EXPECT_EQ(MaxDifference(cv::imdecode(lzw, cv::IMREAD_UNCHANGED), image), 0);
  }
}

TEST(WriteImage, TgaIsRunLengthEncodedUnlessAskedAndKeepsItsColours) {
  TempDir dir;
  const cv::Mat colour = Pattern(7, 5);
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  for (const cv::Mat& image : {colour, grey}) {
    const int channels = image.channels();
    SCOPED_TRACE(channels);
    for (const bool rle : {true, false}) {
      Settings settings;
      settings.tga.given = !rle;
      const Bytes bytes = WriteAndLoad(dir, rle ? "out.tga" : "out.VST", image, settings);
      ASSERT_GE(bytes.size(), 18u);
      // Type 2 is colour and 3 is grey; run-length encoding adds 8, giving 10 and 11.
      EXPECT_EQ(bytes[2], (channels == 3 ? 2 : 3) + (rle ? 8 : 0));  // image type
      EXPECT_EQ(bytes[16], channels * 8);                            // bits per pixel
      if (!rle) {
        // The header takes 18 bytes, so the colour file has 18 + 105 = 123 bytes and the grey one
        // 18 + 35 = 53.
        EXPECT_EQ(bytes.size(), 18u + 7 * 5 * channels);  // no footer
        // Rows bottom to top, each pixel as TGA stores it (blue, green, red).
        const uchar* bottom_left = image.ptr<uchar>(image.rows - 1);
        EXPECT_TRUE(std::equal(bottom_left, bottom_left + channels, bytes.begin() + 18));
      }
      cv::Mat expected = image;
      // ReadImage returns BGR even for a grey file, so the expected image is widened to match.
      if (channels == 1) cv::cvtColor(image, expected, cv::COLOR_GRAY2BGR);
      EXPECT_EQ(MaxDifference(imageio::ReadImage(dir / (rle ? "out.tga" : "out.VST")), expected),
                0);
    }
  }
}

TEST(WriteImage, LosslessFormatsKeepPixelsAndChannelCount) {
  TempDir dir;
  for (const std::string name : {"out.png", "out.bmp", "out.dib"}) {
    for (const int channels : {3, 1}) {
      SCOPED_TRACE(name + " " + std::to_string(channels));
      // BMP rows are filled up to a multiple of four bytes: 33 colour pixels take 99 bytes and are
      // stored as 100, 33 grey ones as 36.
      const cv::Mat image = Gradient(33, 17, channels);  // odd width: BMP rows are padded
      const Bytes bytes = WriteAndLoad(dir, name, image);
      EXPECT_EQ(MaxDifference(cv::imdecode(bytes, cv::IMREAD_UNCHANGED), image), 0);
    }
  }
  Settings fast, small;
  // Level 0 stores the data without compressing it, so the gradient must come out larger than at
  // level 9.
  fast.png.level = 0;
  small.png.level = 9;
  const cv::Mat image = Gradient(64, 64, 3);
  EXPECT_GT(WriteAndLoad(dir, "a.png", image, fast).size(),
            WriteAndLoad(dir, "b.png", image, small).size());
}

// ---- Safe replacement -----------------------------------------------------

TEST(WriteImage, ReplacesTheFileKeepingItsModeAndFollowingLinks) {
  TempDir dir;
  const cv::Mat image = Pattern();
  // Uses 16, the PNG compression id, with the default level 3, so the written file can be compared
  // byte for byte.
  const Bytes expected = Encode(".png", image, {16, 3});

  WriteFileBytes(dir / "kept.png", {1, 2, 3});
  // 0640 differs from the 0644 that a new file gets below, so a replacement that took on default
  // permissions would be noticed.
  ASSERT_EQ(::chmod((dir / "kept.png").c_str(), 0640), 0);
  WriteImage(Plan(dir / "kept.png"), image);
  EXPECT_EQ(ReadFileBytes(dir / "kept.png"), expected);
  EXPECT_EQ(ModeOf(dir / "kept.png"), 0640u);

  // The mask belongs to the whole process, so it is set to a known value for one write and put
  // back at once. A new file then gets 0666 without the bits of 022, which is 0644.
  const mode_t mask = ::umask(022);
  WriteImage(Plan(dir / "new.png"), image);
  ::umask(mask);
  EXPECT_EQ(ModeOf(dir / "new.png"), 0644u);

  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  WriteFileBytes(dir / "real/target.png", {9});
  // The link's target is relative to the directory of the link, not to the working directory.
  ASSERT_EQ(::symlink("real/target.png", (dir / "link.png").c_str()), 0);
  WriteImage(Plan(dir / "link.png"), image);
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and could not tell whether it had been
  // replaced by a plain file.
  ASSERT_EQ(::lstat((dir / "link.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(dir / "real/target.png"), expected);

  // Comparing the whole set of names also reveals a leftover temporary file, here and in the
  // directory of the link's target.
  EXPECT_EQ(Entries(dir.path()),
            (std::set<std::string>{"kept.png", "new.png", "real", "link.png"}));
  EXPECT_EQ(Entries(dir / "real"), (std::set<std::string>{"target.png"}));
}

TEST(WriteImage, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const Bytes old = {'o', 'l', 'd'};
  WriteFileBytes(dir / "old.bmp", old);
  WriteFileBytes(dir / "old.jpg", old);
  ASSERT_EQ(::mkdir((dir / "folder.png").c_str(), 0755), 0);

  auto expect_failure = [](const std::string& path, const cv::Mat& image) {
    SCOPED_TRACE(path);
    // Plan runs inside the same call, so comparing the text also tells a refusal by PrepareOutput
    // from a failed write.
    const Failure failure = CatchFailure([&] { WriteImage(Plan(path), image); });
    EXPECT_EQ(failure.text(), kWriteFailed);
    EXPECT_EQ(failure.stream(), Stream::Err);
  };
  expect_failure(dir / "folder.png", Pattern());           // a directory is never replaced
  expect_failure(dir / "no/such/dir/out.png", Pattern());  // nowhere to create the file
  // A JPEG frame header stores each side in 16 bits, so 70000 columns exceed the 65535 it can
  // express.
  expect_failure(dir / "old.jpg",
                 cv::Mat(1, 70000, CV_8UC3, cv::Scalar::all(0)));  // over JPEG's limit
  expect_failure(dir / "old.bmp", cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(0)));  // not 8-bit

  // The disk fills up while writing: a file-size limit makes every write past
  // 100 bytes fail, even for the superuser. Done in a child process so the
  // limit does not outlive the check.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Exceeding the size limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored the write call returns an error instead, and WriteImage has to report it.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The exit code carries the result to the parent: 0 for the expected message, 2 for another
    // Failure text, 3 if WriteImage returned normally. _exit skips destructors and exit handlers,
    // so the child neither cleans up objects the parent still uses nor runs on into the other
    // tests.
    try {
      WriteImage(Plan(dir / "old.bmp"), Pattern(64, 64));
    } catch (const Failure& failure) {
      ::_exit(failure.text() == kWriteFailed ? 0 : 2);
    }
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Without write permission on the directory no temporary file can be made
  // (the superuser is not held back by permissions, so only checked for others).
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    expect_failure(dir / "old.bmp", Pattern());
    // Write permission comes back at once, since entries cannot be removed from the directory
    // without it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  }

  // By now this file has been the target of the 16-bit image, the size limit and, for ordinary
  // users, the read-only directory.
  EXPECT_EQ(ReadFileBytes(dir / "old.bmp"), old);
  EXPECT_EQ(ReadFileBytes(dir / "old.jpg"), old);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"old.bmp", "old.jpg", "folder.png"}));
  EXPECT_TRUE(Entries(dir / "folder.png").empty());
}

TEST(WriteImage, TestModeWritesNothing) {
  TempDir dir;
  Settings settings;
  settings.test.given = true;
  // Calls PrepareOutput directly, so overwriting stays off. WriteImage must return without
  // throwing, and the empty directory rules out a temporary file as well.
  WriteImage(PrepareOutput(settings, dir / "out.png"), Pattern());
  EXPECT_TRUE(Entries(dir.path()).empty());
}

}  // namespace
}  // namespace rectilux::testing
