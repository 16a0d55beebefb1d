// Whole-program page detection on generated photos: the corners printed by
// -pos=0 must lie within 0.3 % of the photo diagonal of the true corners,
// and the straightened page must keep the sheet's aspect ratio within 1 %.
//
// The line detection measures directions in whole degrees (Hough angle step)
// and takes the outermost segments, so the scenes here turn and tilt the page
// edges by whole degrees; DetectionAccuracy.ArbitraryAngles covers the rest
// with a looser bound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "detect/detect.h"
#include "support/run_program.h"
#include "support/synth_page.h"

namespace rectilux::testing {
namespace {

namespace fs = std::filesystem;

struct Scene {
  const char* name;
  cv::Size size;
  bool landscape_page;
  double fill;
  Backdrop backdrop;
  double rotation, top, bottom, left, right;  // degrees
  cv::Point2d shift;
  const char* extension;
};

void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

PageScene ToPageScene(const Scene& s, unsigned rng_state) {
  PageScene scene;
  scene.image_size = s.size;
  scene.landscape = s.landscape_page;
  scene.fill = s.fill;
  scene.backdrop = s.backdrop;
  scene.rotation = s.rotation;
  scene.top_tilt = s.top;
  scene.bottom_tilt = s.bottom;
  scene.left_tilt = s.left;
  scene.right_tilt = s.right;
  scene.shift = s.shift;
  scene.rng_state = rng_state;
  return scene;
}

const Scene kScenes[] = {
    {"OneMegapixelSmallPage",
     {1155, 866},
     false,
     0.4,
     Backdrop::Plain,
     4,
     1,
     0,
     2,
     -1,
     {0.5, -0.3},
     ".png"},
    {"OneMegapixelUprightFull",
     {866, 1155},
     false,
     0.9,
     Backdrop::Gradient,
     -2,
     0,
     1,
     1,
     -2,
     {0, 0},
     ".png"},
    {"TwoMegapixelLandscapeDark",
     {1600, 1200},
     true,
     0.6,
     Backdrop::Dark,
     7,
     -1,
     2,
     0,
     1,
     {-0.6, 0.4},
     ".png"},
    {"TwoMegapixelUprightLandscapePage",
     {1200, 1600},
     true,
     0.75,
     Backdrop::Plain,
     -5,
     2,
     -1,
     -2,
     2,
     {0.3, 0.3},
     ".png"},
    {"FourMegapixelKeystone",
     {2400, 1800},
     false,
     0.85,
     Backdrop::Gradient,
     1,
     0,
     -2,
     3,
     -3,
     {0, 0},
     ".png"},
    {"TwelveMegapixelTurned",
     {4000, 3000},
     false,
     0.5,
     Backdrop::Dark,
     -8,
     1,
     1,
     -1,
     2,
     {-0.4, -0.5},
     ".bmp"},
    {"TwentyFourMegapixel",
     {6000, 4000},
     true,
     0.8,
     Backdrop::Gradient,
     2,
     -1,
     1,
     -1,
     1,
     {0.2, 0},
     ".bmp"},
};

// Corners from the "PosTopLeft,x,y,PosTopRight,x,y,..." line of standard output.
bool ParsePosLine(const std::string& out, Corners& corners) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("PosTopLeft,", 0) != 0) continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    if (fields.size() != 12) return false;
    for (int i = 0; i < 4; ++i)
      corners[i] = cv::Point2d(std::stod(fields[3 * i + 1]), std::stod(fields[3 * i + 2]));
    return true;
  }
  return false;
}

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("rectilux_detect_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
  static inline int counter_ = 0;
};

class PageDetection : public ::testing::TestWithParam<Scene> {};

TEST_P(PageDetection, CornersAndAspectThroughTheProgram) {
  const Scene& s = GetParam();
  const PagePhoto photo = DrawPagePhoto(ToPageScene(s, 4242));
  // The scene itself must be one whose edge lengths tell the sheet's shape.
  ASSERT_NEAR(MeanEdgeAspect(photo.corners) / photo.page_aspect, 1.0, 0.003);

  TempDir dir;
  const std::string input = dir.File(std::string("photo") + s.extension);
  const std::string output = dir.File(std::string("page") + s.extension);
  ASSERT_TRUE(cv::imwrite(input, photo.image, {cv::IMWRITE_PNG_COMPRESSION, 1}));
  RunOptions options;
  options.timeout_seconds = 500;  // large photos under sanitizers on a busy machine
  const ProgramResult run = RunProgram({"-pos=0", input, output}, options);
  ASSERT_EQ(run.status, 0) << run.err;

  Corners found;
  ASSERT_TRUE(ParsePosLine(run.out, found)) << run.out;
  const double bound = 0.003 * std::hypot(s.size.width, s.size.height);
  for (int i = 0; i < 4; ++i)
    EXPECT_LE(cv::norm(found[i] - photo.corners[i]), bound)
        << "corner " << i << " found " << found[i] << " true " << photo.corners[i];

  const cv::Mat page = cv::imread(output, cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(page.empty());
  const double aspect = static_cast<double>(page.cols) / page.rows;
  EXPECT_NEAR(aspect / photo.page_aspect, 1.0, 0.01) << page.cols << " x " << page.rows;
}

INSTANTIATE_TEST_SUITE_P(Scenes, PageDetection, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                           return std::string(info.param.name);
                         });

// The detection chain with its defaults, in working-image pixels.
Corners DefaultDetection(const cv::Mat& image) {
  const detect::DetectionFrame frame = detect::PrepareDetection(image, 1000);
  const cv::Mat edges = detect::EdgeMap(detect::BlurredCopies(frame.image, 3), 1, -1);
  const detect::LineLists lines =
      detect::ClassifyLines(detect::FindSegments(edges, 100, frame.P), 45, 90, frame.P, frame.Hp);
  const Corners corners = detect::OutlineCorners(lines, {}, detect::ReachLength(frame));
  detect::CheckCornerRange(corners, frame);
  detect::CheckConvexQuadrilateral(corners);
  return detect::ScaleToWorking(corners, frame, image.size());
}

// Edges between whole degrees: the segments follow the nearest Hough
// direction, so corners far from the chosen segments drift by up to about
// half a percent of the diagonal.
TEST(DetectionAccuracy, ArbitraryAngles) {
  const Scene scenes[] = {
      {"a", {1400, 1050}, true, 0.7, Backdrop::Gradient, -0.7, -2.9, 0.2, 2.2, 0.1, {0.2, 0.1}, ""},
      {"b", {1050, 1400}, false, 0.85, Backdrop::Plain, 3.4, 0.7, -2.9, 2.2, -2.4, {0, 0}, ""},
      {"c", {1400, 1050}, false, 0.55, Backdrop::Dark, 12.3, 1.6, -0.4, 0.5, -1.2, {-0.5, 0.5}, ""},
  };
  for (const Scene& s : scenes) {
    const PagePhoto photo = DrawPagePhoto(ToPageScene(s, 77));
    const Corners found = DefaultDetection(photo.image);
    const double bound = 0.01 * std::hypot(s.size.width, s.size.height);
    for (int i = 0; i < 4; ++i)
      EXPECT_LE(cv::norm(found[i] - photo.corners[i]), bound) << s.name << " corner " << i;
  }
}

}  // namespace
}  // namespace rectilux::testing
