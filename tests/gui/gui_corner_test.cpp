// Real windows: the corner editing panel of the built program on a private
// Xvfb display. A corner is dragged with the mouse (xdotool), the panel is
// accepted, and the Pos line and the written page must show the moved
// corner. Skipped when the X tools are not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "gui/gui_fixture.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/xvfb.h"

namespace rectilux::testing {
namespace {

// 400 x 300 magenta picture with a red block in its top-left corner, 36 x 26
// pixels: a page whose top-left corner is moved to (40, 30) leaves the block
// outside the warped result.
cv::Mat MarkedPicture() {
  cv::Mat m(300, 400, CV_8UC3, cv::Scalar(255, 0, 255));
  m(cv::Rect(0, 0, 36, 26)).setTo(cv::Scalar(0, 0, 255));
  return m;
}

// Where the picture lies on the screen shot: the bounding box of its
// magenta and red pixels (the overlay lines on its border are thin).
cv::Rect PictureOnScreen(const cv::Mat& shot) {
  cv::Mat magenta, red;
  cv::inRange(shot, cv::Scalar(200, 0, 200), cv::Scalar(255, 60, 255), magenta);
  cv::inRange(shot, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), red);
  return cv::boundingRect(magenta | red);
}

class GuiCornerTest : public XvfbTest {
 protected:
  cv::Mat ScreenShot() {
    const std::string path = dir_ / ("screen" + std::to_string(shots_++) + ".png");
    if (!X().Screenshot(path)) return cv::Mat();
    return cv::imread(path, cv::IMREAD_COLOR);
  }

  // The picture's box once two screen shots in a row agree on it (the
  // window may still be laying itself out); an empty box at the deadline.
  cv::Rect StablePicture(double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    cv::Rect last;
    while (std::chrono::steady_clock::now() < deadline) {
      const cv::Mat shot = ScreenShot();
      if (shot.empty()) continue;
      const cv::Rect box = PictureOnScreen(shot);
      if (box.area() > 1000 && box == last) return box;
      last = box;
    }
    return cv::Rect();
  }

  bool Xdotool(const std::vector<std::string>& args) {
    return X().Tool("xdotool", args, 20).status == 0;
  }
};

// Reads the eight numbers of "PosTopLeft,x,y,PosTopRight,x,y,...".
bool ParsePos(const std::string& line, int v[8]) {
  return std::sscanf(line.c_str(),
                     "PosTopLeft,%d,%d,PosTopRight,%d,%d,PosBottomLeft,%d,%d,PosBottomRight,%d,%d",
                     &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) == 8;
}

TEST_F(GuiCornerTest, DraggedCornerReachesThePosLineAndTheWarpedPage) {
  const cv::Mat picture = MarkedPicture();
  const std::string in = dir_ / "in.png";
  ASSERT_TRUE(cv::imwrite(in, picture));
  const std::string out = dir_ / "out.png";
  // -pos=1 starts from the picture's own corners; -show_n=show leaves out
  // the result viewers, so the corner panel is the only window.
  auto run = RunProgramAsync({"-show", "-show_n=show", "-pos=1", in, out}, X().ProgramOptions());

  const unsigned long param = X().WaitForWindow(kParamTitle);
  ASSERT_NE(param, 0u);
  const unsigned long win = X().WaitForWindow(kImageTitle);
  ASSERT_NE(win, 0u);
  X().Move(param, 600, 0);
  X().Move(win, 0, 0);

  // Bring the pointer into the picture first: the window may change its
  // layout when the pointer enters, so the picture is located afterwards.
  cv::Rect box = StablePicture();
  ASSERT_GT(box.area(), 1000);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(box.x + box.width / 2),
                       std::to_string(box.y + box.height / 2)}));
  box = StablePicture();
  ASSERT_GT(box.area(), 1000);
  const double sx = box.width / 400.0;
  const double sy = box.height / 300.0;
  auto screen_x = [&](double x) {
    return std::to_string(static_cast<int>(box.x + (x + 0.5) * sx));
  };
  auto screen_y = [&](double y) {
    return std::to_string(static_cast<int>(box.y + (y + 0.5) * sy));
  };

  const cv::Mat legend_before = WindowShot(param);
  ASSERT_FALSE(legend_before.empty());
  // Press near the top-left corner (within the grab distance of 26 pixels),
  // drag in two steps to (40, 30) and release.
  ASSERT_TRUE(Xdotool({"mousemove", screen_x(2), screen_y(2)}));
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  ASSERT_TRUE(Xdotool({"mousemove", screen_x(20), screen_y(15)}));
  ASSERT_TRUE(Xdotool({"mousemove", screen_x(40), screen_y(30)}));
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  // The legend shows the new coordinates once the drag has been handled.
  EXPECT_TRUE(WaitForRedraw(param, legend_before));
  ASSERT_TRUE(X().Key(win, "Return"));
  ASSERT_TRUE(X().WaitForNoWindow(kParamTitle));

  auto ready = run.wait_for(std::chrono::seconds(60));
  EXPECT_EQ(ready, std::future_status::ready) << "the program did not end";
  const ProgramResult r = run.get();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A separator line, then the Pos line with the moved top-left corner
  // (the pointer lands within a pixel or two of (40, 30) on a scaled view).
  ASSERT_EQ(r.out.substr(0, 1), "\n");
  const std::string line = r.out.substr(1, r.out.find('\n', 1) - 1);
  int v[8];
  ASSERT_TRUE(ParsePos(line, v)) << r.out;
  EXPECT_NEAR(v[0], 40, 3) << line;
  EXPECT_NEAR(v[1], 30, 3) << line;
  EXPECT_EQ(std::vector<int>(v + 2, v + 8), (std::vector<int>{399, 0, 0, 299, 399, 299}));

  // The warped page leaves the red block out ...
  const cv::Mat written = cv::imread(out, cv::IMREAD_COLOR);
  ASSERT_FALSE(written.empty());
  cv::Mat red;
  cv::inRange(written, cv::Scalar(0, 0, 128), cv::Scalar(100, 100, 255), red);
  EXPECT_EQ(cv::countNonZero(red), 0);
  // ... and equals a batch run given the echoed corners back with mode 1.
  const std::string batch_out = dir_ / "batch.png";
  std::string pos = "-pos=1";
  for (int i = 0; i < 8; ++i) pos += "," + std::to_string(v[i]);
  const ProgramResult batch = RunProgram({pos, in, batch_out});
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(batch.out, "\n" + line + "\n");
  const cv::Mat expected = cv::imread(batch_out, cv::IMREAD_COLOR);
  ASSERT_EQ(expected.size(), written.size());
  EXPECT_EQ(cv::norm(expected, written, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace rectilux::testing
