// The batch run's output files stay byte-identical while its copies,
// conversions and passes are trimmed for speed and memory:
//  - golden hashes of the output file for a table of option sets, taken
//    before the trimming (they change only when a stage's result is meant to
//    change; the failure message prints the new hash). Files of our own
//    encoders (JPEG, PNG, BMP, TGA) are hashed byte for byte; TIFF and WebP,
//    which outside libraries encode, by their decoded pixels, so that a
//    library update that changes only the file layout passes;
//  - the default straightening and the tone path against a reference built
//    from the plain stage functions with every deep copy a tuning panel keeps.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/run.h"
#include "cli/command_line.h"
#include "common/geometry.h"
#include "common/text_sink.h"
#include "correct/correct.h"
#include "detect/detect.h"
#include "imageio/image_io.h"
#include "tone/tone.h"

namespace fs = std::filesystem;
using namespace rectilux;

namespace {

// A page with text lines and a table on a mottled desk, under perspective,
// with lighting fall-off and noise from a fixed rng state.
cv::Mat DeskPhoto() {
  const cv::Size size(640, 480);
  cv::Mat desk(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    auto* row = desk.ptr<cv::Vec3b>(y);
    for (int x = 0; x < size.width; ++x) {
      const int v = 80 + (x * 17 + y * 11) % 23 - (x + y) / 40;
      row[x] = cv::Vec3b(static_cast<uchar>(v * 5 / 10), static_cast<uchar>(v * 7 / 10),
                         static_cast<uchar>(v));
    }
  }
  cv::Mat sheet(420, 300, CV_8UC3, cv::Scalar(246, 247, 248));
  cv::putText(sheet, "STATEMENT", {30, 45}, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(30, 30, 30),
              2, cv::LINE_AA);
  for (int i = 0; i < 12; ++i) {
    const int y = 80 + i * 22;
    cv::line(sheet, {30, y}, {270 - (i * 37) % 60, y}, cv::Scalar(50, 50, 60), 3, cv::LINE_AA);
  }
  for (int r = 0; r <= 3; ++r)
    cv::line(sheet, {30, 350 + r * 20}, {270, 350 + r * 20}, cv::Scalar(70, 70, 70), 1);
  const cv::Point2f from[4] = {{0, 0}, {299, 0}, {0, 419}, {299, 419}};
  const cv::Point2f to[4] = {{205, 40}, {455, 52}, {170, 440}, {480, 425}};
  cv::Mat warped, mask;
  const cv::Mat m = cv::getPerspectiveTransform(from, to);
  cv::warpPerspective(sheet, warped, m, size, cv::INTER_LINEAR);
  cv::warpPerspective(cv::Mat(sheet.size(), CV_8UC1, cv::Scalar(255)), mask, m, size,
                      cv::INTER_NEAREST);
  warped.copyTo(desk, mask);
  cv::Mat noise(size, CV_8UC3);
  cv::RNG rng(0x5EEDu + 4);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
  cv::add(desk, noise, desk);
  return desk;
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ULL;
  }
  return h;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

std::vector<const char*> Argv(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return argv;
}

class BatchIdentity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() /
                        ("rectilux_batch_identity_" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    const cv::Mat photo = DeskPhoto();
    cv::imwrite((*dir_ / "in.png").string(), photo);
    cv::imwrite((*dir_ / "in.jpg").string(), photo, {cv::IMWRITE_JPEG_QUALITY, 90});
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }

  // Runs the program in-process; returns the output file's bytes.
  static std::vector<std::uint8_t> Run(std::vector<std::string> args, const std::string& input,
                                       const std::string& output) {
    args.insert(args.begin(), "rectilux");
    args.push_back((*dir_ / input).string());
    args.push_back((*dir_ / output).string());
    args.push_back("-overwrite");
    const std::vector<const char*> argv = Argv(args);
    BufferSink out;
    app::Execute(static_cast<int>(argv.size()), argv.data(), out, nullptr);
    return ReadBytes((*dir_ / output).string());
  }

  static Settings Parse(std::vector<std::string> args, const std::string& output) {
    args.insert(args.begin(), "rectilux");
    args.push_back((*dir_ / "in.jpg").string());
    args.push_back((*dir_ / output).string());
    const std::vector<const char*> argv = Argv(args);
    return cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  }

  static fs::path* dir_;
};

fs::path* BatchIdentity::dir_ = nullptr;

struct GoldenCase {
  std::vector<std::string> args;
  std::string input;
  std::string output;
  std::uint64_t hash;
};

// What a golden hash covers: the file's bytes, or for formats that outside
// libraries encode the decoded image (size, type and samples).
std::vector<std::uint8_t> HashedContent(const std::string& path,
                                        const std::vector<std::uint8_t>& bytes) {
  const std::string extension = fs::path(path).extension().string();
  if (extension != ".tif" && extension != ".webp") return bytes;
  const cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
  std::vector<std::uint8_t> content;
  for (int v : {image.cols, image.rows, image.type()}) {
    for (int i = 0; i < 4; ++i) content.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  for (int y = 0; y < image.rows; ++y) {
    const std::uint8_t* row = image.ptr<std::uint8_t>(y);
    content.insert(content.end(), row, row + image.cols * image.elemSize());
  }
  return content;
}

TEST_F(BatchIdentity, OutputFilesMatchGoldenHashes) {
  const std::vector<GoldenCase> cases = {
      {{"-noperscrop"}, "in.jpg", "a.jpg", 0x60395dc58214d404ULL},
      {{}, "in.jpg", "b.jpg", 0xeda14cfc8fa3df8cULL},
      {{"-autocont=0", "-levels=100,0,255,120", "-bin=256"},
       "in.jpg",
       "c.png",
       0xcba484bef1ece64bULL},
      {{"-autoconta=4,10,0", "-autocont=5", "-gray"}, "in.png", "d.png", 0x5589c3204b64022fULL},
      {{"-rotpre=90", "-crop=0.02,0.02,0.02,0.02", "-margin=10,10,10,10", "-trim=2,2,2,2",
        "-rotaft=-90"},
       "in.png",
       "e.bmp",
       0xb5a5f8ce92b03a75ULL},
      {{"-pos=1,200,40,455,52,170,440,480,425", "-inter=linear", "-binadp=15,8"},
       "in.png",
       "f.tga",
       0xd89ae0031a6f9f5aULL},
      {{"-nlmeans=15,7,3", "-outsize=200,260"}, "in.jpg", "g.png", 0x45329e188d1af6a1ULL},
      {{"-noperscrop", "-jpg=80", "-jpgp"}, "in.png", "h.jpg", 0xd0a0f38da8c235bdULL},
      {{"-autoconta=8,20,1", "-levels=80,10,240,0", "-margin=0.05,0.05,0.05,0.05"},
       "in.jpg",
       "i.tif",
       0xa77e34d0547abf76ULL},
      {{"-canny=2", "-margin=4,4,4,4", "-trim=0.01,0.01,0.01,0.01"},
       "in.jpg",
       "j.webp",
       0x22c9ec955a2ea7b5ULL},
  };
  for (const GoldenCase& c : cases) {
    std::string label = c.output + ":";
    for (const auto& a : c.args) label += " " + a;
    SCOPED_TRACE(label);
    const std::vector<std::uint8_t> bytes = Run(c.args, c.input, c.output);
    ASSERT_FALSE(bytes.empty());
    char actual[32];
    const std::uint64_t hash = Fnv1a(HashedContent((*dir_ / c.output).string(), bytes));
    std::snprintf(actual, sizeof actual, "0x%016llxULL", static_cast<unsigned long long>(hash));
    char expected[32];
    std::snprintf(expected, sizeof expected, "0x%016llxULL",
                  static_cast<unsigned long long>(c.hash));
    EXPECT_STREQ(expected, actual);
  }
}

// The batch path against the plain stage functions, each fed a deep copy of
// its input as a tuning panel keeps it.
TEST_F(BatchIdentity, StraighteningAndToneMatchPlainStagesWithCopies) {
  struct Path {
    std::vector<std::string> args;
    std::string output;
  };
  for (const Path& p : {Path{{}, "ref_b.jpg"},
                        Path{{"-autocont=0", "-levels=100,0,255,120", "-bin=256"}, "ref_c.png"},
                        Path{{"-autoconta=4,10,0", "-autocont=3", "-gray"}, "ref_d.png"}}) {
    SCOPED_TRACE(p.output);
    const Settings s = Parse(p.args, p.output);
    cv::Mat image = imageio::ReadImage(s.input_path).clone();

    const detect::DetectionFrame frame = detect::PrepareDetection(image.clone(), s.procw.width);
    const detect::DetectionImages blurred =
        detect::BlurredCopies(frame.image.clone(), s.gblur.size);
    const cv::Mat edges = detect::EdgeMap(blurred, s.canny.first, s.canny.second);
    const auto segments = detect::FindSegments(edges.clone(), s.line.threshold, frame.P);
    const detect::LineLists lines =
        detect::ClassifyLines(segments, s.hvdeg.degree, s.hvdeg.range, frame.P, frame.Hp);
    Corners corners = detect::OutlineCorners(lines, {}, detect::ReachLength(frame));
    corners = detect::ScaleToWorking(corners, frame, image.size());
    const correct::OutputSize size = correct::OutputSizeStage(corners, s);
    cv::Mat work =
        correct::WarpToFrame(image.clone(), corners, {size.width, size.height}, {},
                             correct::BackgroundColour(s.margin.red, s.margin.green, s.margin.blue),
                             s.inter.method)
            .clone();
    if (s.autoconta.given) {
      const cv::Mat kept = work.clone();
      work = tone::BlendOpacity(kept,
                                tone::AdaptiveContrast(kept.clone(), s.autoconta.tile,
                                                       s.autoconta.clip, s.autoconta.rgb),
                                s.autoconta.opacity)
                 .clone();
    }
    if (s.autocont.given) {
      const cv::Mat kept = work.clone();
      work = tone::BlendOpacity(kept, tone::AutoContrast(kept.clone(), s.autocont.clip),
                                s.autocont.opacity)
                 .clone();
    }
    if (s.levels.given) work = tone::Levels(work.clone(), s.levels).clone();
    if (s.gray.given || s.bin.given) {
      cv::Mat mono = work.clone();
      tone::MonochromeStage(mono, s);
      work = mono.clone();
    }
    const imageio::OutputPlan plan = imageio::PrepareOutput(s, s.output_path);
    const std::vector<unsigned char> expected = imageio::EncodeImage(plan, work);

    const std::vector<std::uint8_t> actual = Run(p.args, "in.jpg", p.output);
    ASSERT_EQ(expected.size(), actual.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), actual.begin()));
  }
}

// The tone stages write over their input only when nothing else holds it:
// a matrix that shares the pixels keeps them, and the result is the same
// either way.
TEST_F(BatchIdentity, ToneStagesOverwriteOnlyUnsharedImages) {
  const Settings s = Parse({"-autocont=5", "-levels=90,5,250,100", "-bin=256"}, "unused.png");
  cv::Mat input(120, 160, CV_8UC3);
  cv::RNG rng(77);
  rng.fill(input, cv::RNG::UNIFORM, 20, 230);
  const cv::Mat original = input.clone();
  const cv::Mat stretched = tone::AutoContrast(original, s.autocont.clip);
  const cv::Mat curved = tone::Levels(original, s.levels);
  const cv::Mat binary = tone::Threshold(tone::ToGray(original), s.bin.threshold);

  struct StageCase {
    const char* name;
    void (*stage)(cv::Mat&, const Settings&);
    cv::Mat expected;
  };
  for (const StageCase& c : {StageCase{"autocont", tone::AutoContrastStage, stretched},
                             StageCase{"levels", tone::LevelsStage, curved},
                             StageCase{"bin", tone::MonochromeStage, binary}}) {
    SCOPED_TRACE(c.name);
    cv::Mat shared = input;  // `input` still holds the pixels
    c.stage(shared, s);
    EXPECT_EQ(0, cv::norm(input, original, cv::NORM_INF));
    EXPECT_EQ(0, cv::norm(shared, c.expected, cv::NORM_INF));
    cv::Mat sole = original.clone();  // nothing else holds these
    c.stage(sole, s);
    EXPECT_EQ(0, cv::norm(sole, c.expected, cv::NORM_INF));
  }
}

}  // namespace
