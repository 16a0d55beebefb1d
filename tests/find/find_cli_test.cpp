// rectilux-find's command line, in process and as the built programs:
// options and their checks, the printed -pos value, the debug image, and
// the round trip into rectilux -pos.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "clutter_scene.h"
#include "detect/detect.h"
#include "find/find_cli.h"
#include "find/page_finder.h"
#include "support/fixtures.h"
#include "support/run_program.h"

namespace rectilux::find {
namespace {

using rectilux::testing::Clutter;
using rectilux::testing::TempDir;
namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out, err;
};

Result RunFind(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"rectilux-find"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = RunFinder(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

// Parses "1,x,y,x,y,x,y,x,y" into corners.
Corners ParsePos(const std::string& line) {
  std::vector<double> v;
  std::stringstream ss(line);
  std::string field;
  while (std::getline(ss, field, ',')) v.push_back(std::stod(field));
  EXPECT_EQ(v.size(), 9u) << line;
  EXPECT_EQ(v[0], 1);
  Corners c;
  for (int i = 0; i < 4 && v.size() == 9; ++i) c[i] = cv::Point2d(v[1 + 2 * i], v[2 + 2 * i]);
  return c;
}

class FinderCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    photo_ = new rectilux::testing::ClutterPhoto(
        rectilux::testing::DrawClutterPhoto({Clutter::Wood, {960, 720}, 11}));
  }
  static void TearDownTestSuite() { delete photo_; }
  void SetUp() override {
    path_ = dir_ / "photo.png";
    ASSERT_TRUE(cv::imwrite(path_, photo_->image));
  }
  static rectilux::testing::ClutterPhoto* photo_;
  TempDir dir_;
  std::string path_;
};
rectilux::testing::ClutterPhoto* FinderCli::photo_ = nullptr;

TEST_F(FinderCli, PrintsThePageAsPosModeOne) {
  const Result r = RunFind({path_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // exactly one line
  const Corners c = ParsePos(r.out.substr(0, r.out.size() - 1));
  EXPECT_GE(rectilux::testing::JaccardIndex(c, photo_->corners), 0.95);
  for (const cv::Point2d& p : c) EXPECT_EQ(p.x, std::round(p.x));
}

// -v adds one line with the confidence on the error stream; the printed
// value stays alone on standard output, so $(rectilux-find -v ...) works.
TEST_F(FinderCli, VerbosePrintsTheConfidence) {
  const Result plain = RunFind({path_});
  const Result r = RunFind({"-v", path_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  double confidence = -1, score = -1;
  ASSERT_EQ(std::sscanf(r.err.c_str(), "confidence %lf (score %lf)\n", &confidence, &score), 2)
      << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
  EXPECT_GT(confidence, 0.5);
  EXPECT_LE(confidence, 1.0);
  // Without a page: the confidence is 0, then the error.
  const std::string empty = dir_ / "empty.png";
  ASSERT_TRUE(cv::imwrite(empty, rectilux::testing::DrawEmptySurface({640, 480}, 1)));
  const Result none = RunFind({"-v", empty});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err.rfind("confidence 0.00 (score ", 0), 0u) << none.err;
  EXPECT_NE(none.err.find(")\nError: no page found\n"), std::string::npos) << none.err;
}

TEST_F(FinderCli, HelpAndEmptyCommandLinePrintUsage) {
  const std::string usage = FinderUsageText();
  EXPECT_EQ(usage.rfind("usage: rectilux-find [options] <input-image>\noptions:\n", 0), 0u)
      << usage;
  for (const char* option : {"\n-crop=", "\n-rotpre=", "\n-debug=", "\n-v ", "\n-help "}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  for (const auto& args : {std::vector<std::string>{}, {"-help"}, {"-help", "-bogus", path_}}) {
    const Result r = RunFind(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(FinderCli, CommandLineErrors) {
  const std::string usage = FinderUsageText();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-rotpre=45", path_}, "option value is invalid: -rotpre=45\n" + usage},
      {{"-rotpre=abc", path_}, "option value is invalid: -rotpre=abc\n" + usage},
      {{"-bogus", path_}, "undefined option: -bogus\n" + usage},
      {{path_, path_}, usage},
      {{"-rotpre"}, "option needs value: -rotpre\n" + usage},
      {{"-crop=0.1,0,0", path_}, "option value is invalid: -crop=0.1,0,0\n" + usage},
      {{"-crop=0,-1,0,0", path_}, "option value is invalid: -crop=0,-1,0,0\n" + usage},
      {{"-crop=0,x,0,0", path_}, "Error: option value is not numerical\n"},
      {{"-crop=0.5,0.5,0,0", path_}, "Error: crop oversize\n"},
      {{"-debug=", path_}, "option value is invalid: -debug=\n" + usage},
      {{dir_ / "missing.png"}, "Error: failed to read image file\n"},
  };
  for (const Case& c : cases) {
    const Result r = RunFind(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST_F(FinderCli, NoCrediblePageIsAnError) {
  const std::string empty = dir_ / "empty.png";
  ASSERT_TRUE(cv::imwrite(empty, rectilux::testing::DrawEmptySurface({640, 480}, 1)));
  const Result r = RunFind({empty});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: no page found\n");
}

TEST_F(FinderCli, CornersAreInTheRotatedAndCroppedFrame) {
  // -rotpre and -crop act exactly as in rectilux, so the corners are those
  // found on the turned and cut image.
  cv::Mat turned;
  frame::RotateImage(photo_->image, turned, 90);
  const cv::Mat cut = turned(cv::Rect(30, 72, turned.cols - 30 - 20, turned.rows - 72 - 10));
  const std::optional<Corners> expected = FindPage(cut);
  ASSERT_TRUE(expected.has_value());
  for (const auto& args : {std::vector<std::string>{"-rotpre=90", "-crop=0.075,10,30,20", path_},
                           {"-crop", "0.075,10,30,20", "-rotpre", "-270", path_}}) {
    const Result r = RunFind(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, PosModeOneText(*expected) + "\n");
  }
}

TEST_F(FinderCli, HonoursExifOrientation) {
  const std::string jpeg = dir_ / "turned.jpg";
  rectilux::testing::WriteFileBytes(jpeg, rectilux::testing::WithExifOrientation(
                                              rectilux::testing::Encode(".jpg", photo_->image), 6));
  const Result r = RunFind({jpeg});
  ASSERT_EQ(r.status, 0) << r.err;
  // Orientation 6: the stored image is shown turned a quarter turn clockwise.
  Corners turned;
  const int h = photo_->image.rows;
  for (int i = 0; i < 4; ++i)
    turned[i] = cv::Point2d(h - 1 - photo_->corners[i].y, photo_->corners[i].x);
  turned = OrderCorners({turned[0], turned[1], turned[3], turned[2]});
  EXPECT_GE(rectilux::testing::JaccardIndex(ParsePos(r.out), turned), 0.95) << r.out;
}

TEST_F(FinderCli, DebugWritesThePhotoWithThePage) {
  const std::string debug = dir_ / "debug.png";
  const Result r = RunFind({"-debug=" + debug, path_});
  ASSERT_EQ(r.status, 0) << r.err;
  const cv::Mat drawn = cv::imread(debug);
  ASSERT_EQ(drawn.size(), photo_->image.size());
  const Corners c = ParsePos(r.out);
  EXPECT_EQ(drawn.at<cv::Vec3b>(cv::Point(c[kTopLeft])), cv::Vec3b(0, 0, 255));
  // Also without a page; the error still follows.
  const std::string empty = dir_ / "empty.png";
  ASSERT_TRUE(cv::imwrite(empty, rectilux::testing::DrawEmptySurface({640, 480}, 2)));
  const Result none = RunFind({"-debug=" + dir_ / "none.png", empty});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Error: no page found\n");
  EXPECT_FALSE(cv::imread(dir_ / "none.png").empty());
  // An unwritable debug path is an error.
  const Result bad = RunFind({"-debug=" + dir_ / "no/such/dir.png", path_});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Error: failed to write debug image\n");
}

std::string FinderProgram() {
  const std::string rectilux = ProgramPath();
  return rectilux.substr(0, rectilux.find_last_of('/') + 1) + "rectilux-find";
}

// A -debug write past the file-size limit is a write failure with its
// message, and leaves nothing behind in the folder.
TEST_F(FinderCli, DebugWritePastTheFileSizeLimitFailsCleanly) {
  const std::string folder = dir_ / "out";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  RunOptions limited;
  limited.program = FinderProgram();
  limited.file_size_limit = 1000;  // bytes; the debug image is larger
  const ProgramResult r = RunProgram({"-debug=" + folder + "/debug.png", path_}, limited);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: failed to write debug image\n");
  EXPECT_TRUE(fs::is_empty(folder));
}

// A failure of another kind than the program's own (here the standard
// library's refusal of a null argument) is one error line, never a crash.
TEST(FinderCliFaults, ForeignExceptionsBecomeOneErrorLine) {
  const char* argv[] = {"rectilux-find", nullptr};
  std::ostringstream out, err;
  EXPECT_EQ(RunFinder(2, argv, out, err), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().rfind("Error: ", 0), 0u) << err.str();
}

// The whole chain as a user runs it:
//   rectilux -pos=$(rectilux-find photo) photo page
TEST_F(FinderCli, RoundTripIntoRectiluxPos) {
  RunOptions finder;
  finder.program = FinderProgram();
  const ProgramResult found = RunProgram({path_}, finder);
  ASSERT_TRUE(found.started) << finder.program;
  ASSERT_EQ(found.status, 0) << found.err;
  std::string pos = found.out;
  ASSERT_FALSE(pos.empty());
  pos.pop_back();  // the line end, as $(...) drops it
  const std::string page = dir_ / "page.png";
  const ProgramResult straightened = RunProgram({"-pos=" + pos, path_, page});
  ASSERT_EQ(straightened.status, 0) << straightened.out << straightened.err;
  const cv::Mat out = cv::imread(page);
  ASSERT_FALSE(out.empty());
  // The result is the page alone: an upright sheet in its proportions
  // (600 x 848 or 848 x 600 before the keystone), paper-bright in every
  // corner region, where the dark wood would show if the corners were off.
  const double aspect = double(out.cols) / out.rows;
  EXPECT_TRUE(std::abs(aspect - 600.0 / 848) < 0.08 || std::abs(aspect - 848.0 / 600) < 0.16)
      << aspect;
  cv::Mat grey;
  cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
  const int bw = out.cols / 20, bh = out.rows / 20;
  for (const cv::Rect& r : {cv::Rect(2, 2, bw, bh), cv::Rect(out.cols - bw - 2, 2, bw, bh),
                            cv::Rect(2, out.rows - bh - 2, bw, bh),
                            cv::Rect(out.cols - bw - 2, out.rows - bh - 2, bw, bh)}) {
    EXPECT_GT(cv::mean(grey(r))[0], 180) << r;
  }
  // The echo line of rectilux shows the same corners (truncated).
  EXPECT_NE(straightened.out.find("PosTopLeft,"), std::string::npos) << straightened.out;
}

// A page cut by the frame: the printed corner outside the photo (negative
// x) goes through rectilux -pos unchanged, and the page comes out whole
// where the photo shows it.
TEST(FinderCliCut, CornerOutsideThePhotoRoundTrip) {
  TempDir dir;
  const rectilux::testing::ClutterPhoto photo =
      rectilux::testing::DrawClutterPhoto({Clutter::CutByFrame, {720, 960}, 2});
  const std::string path = dir / "cut.png";
  ASSERT_TRUE(cv::imwrite(path, photo.image));
  RunOptions finder;
  finder.program = FinderProgram();
  const ProgramResult found = RunProgram({path}, finder);
  ASSERT_EQ(found.status, 0) << found.err;
  std::string pos = found.out;
  ASSERT_FALSE(pos.empty());
  pos.pop_back();
  const Corners c = ParsePos(pos);
  EXPECT_LT(c[kBottomLeft].x, 0) << pos;
  const std::string page = dir / "page.png";
  const ProgramResult straightened = RunProgram({"-pos=" + pos, path, page});
  ASSERT_EQ(straightened.status, 0) << straightened.out << straightened.err;
  // The echo keeps the negative value.
  EXPECT_NE(straightened.out.find("PosBottomLeft," + std::to_string(std::lround(c[kBottomLeft].x))),
            std::string::npos)
      << straightened.out;
  const cv::Mat out = cv::imread(page);
  ASSERT_FALSE(out.empty());
  cv::Mat grey;
  cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
  // Paper at the top corners; the bottom-left corner lies outside the photo.
  const int bw = out.cols / 20, bh = out.rows / 20;
  EXPECT_GT(cv::mean(grey(cv::Rect(2, 2, bw, bh)))[0], 180);
  EXPECT_GT(cv::mean(grey(cv::Rect(out.cols - bw - 2, 2, bw, bh)))[0], 180);
}

}  // namespace
}  // namespace rectilux::find
