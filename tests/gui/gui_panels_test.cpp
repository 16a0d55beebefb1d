// Real windows: the built program in show mode on a private Xvfb display,
// driven with key presses and close requests. Skipped when the X tools are
// not installed.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
#include "support/synth_page.h"
#include "support/xvfb.h"

namespace rectilux::testing {
namespace {

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string BuildDir() {
  const std::string bin = ProgramPath();
  return bin.substr(0, bin.find_last_of('/'));
}

// A 40 x 30 picture that shows which way it is turned: red top-left
// quarter, green top-right, blue bottom-left, white bottom-right.
cv::Mat Quarters() {
  cv::Mat m(30, 40, CV_8UC3, cv::Scalar(255, 255, 255));
  m(cv::Rect(0, 0, 20, 15)).setTo(cv::Scalar(0, 0, 255));
  m(cv::Rect(20, 0, 20, 15)).setTo(cv::Scalar(0, 255, 0));
  m(cv::Rect(0, 15, 20, 15)).setTo(cv::Scalar(255, 0, 0));
  return m;
}

class GuiTest : public XvfbTest {
 protected:
  // Waits until a window with `title` is mapped whose id is not `old`.
  unsigned long WaitForNewWindow(const std::string& title, unsigned long old, double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      for (unsigned long id : X().FindWindows(title))
        if (id != old) return id;
    }
    return 0;
  }

  // The program's result, or a failed test when it does not end in time.
  ProgramResult Finish(std::future<ProgramResult>& run, double seconds = 60) {
    if (run.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
      ADD_FAILURE() << "the program did not end";
    }
    return run.get();  // RunProgram's own deadline ends it in any case
  }

  std::string WriteInput(const cv::Mat& image, const std::string& name = "in.png") {
    const std::string path = dir_ / name;
    EXPECT_TRUE(cv::imwrite(path, image));
    return path;
  }
};

TEST_F(GuiTest, PreRotationPanelStepsWithTheArrowAndAccepts) {
  const cv::Mat image = Quarters();
  const std::string in = WriteInput(image);
  const std::string out = dir_ / "out.png";
  auto run = RunProgramAsync({"-show", "-rotpre=0", "-noperscrop", in, out}, X().ProgramOptions());

  const unsigned long param = X().WaitForWindow(kParamTitle);
  ASSERT_NE(param, 0u);
  const unsigned long win = X().WaitForWindow(kImageTitle);
  ASSERT_NE(win, 0u);
  // Keep the two windows apart so that each one can be read back.
  X().Move(param, 600, 0);
  X().Move(win, 0, 0);
  cv::Mat before = WindowShot(win);
  // One key at a time: wait for the redraw that the step causes.
  ASSERT_TRUE(X().Key(win, "Right"));
  EXPECT_TRUE(WaitForRedraw(win, before));
  ASSERT_TRUE(X().Key(win, "Return"));
  ASSERT_TRUE(X().WaitForNoWindow(kParamTitle));
  // The warped-image viewer follows in the same image window.
  const unsigned long viewer = X().WaitForWindow(kImageTitle);
  ASSERT_NE(viewer, 0u);
  ASSERT_TRUE(X().Key(viewer, "Return"));

  const ProgramResult r = Finish(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nRotatePre,90\n");
  EXPECT_EQ(r.err, "");
  const cv::Mat written = cv::imread(out, cv::IMREAD_COLOR);
  ASSERT_FALSE(written.empty());
  cv::Mat turned;
  cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE);
  EXPECT_EQ(written.size(), turned.size());
  if (written.size() == turned.size()) {
    EXPECT_EQ(cv::norm(written, turned, cv::NORM_INF), 0);
  }
}

TEST_F(GuiTest, EscapeInAPanelEndsWithStatusOneAndNoFile) {
  const std::string in = WriteInput(Quarters());
  const std::string out = dir_ / "out.png";
  auto run =
      RunProgramAsync({"-show", "-rotpre=90", "-noperscrop", in, out}, X().ProgramOptions(40));
  if (X().WaitForWindow(kParamTitle) == 0) {
    const ProgramResult r = Finish(run);
    FAIL() << "no panel; status " << r.status << " out [" << r.out << "] err [" << r.err << "] "
           << r.timed_out;
  }
  const unsigned long win = X().WaitForWindow(kImageTitle);
  ASSERT_TRUE(X().Key(win, "Escape"));
  const ProgramResult r = Finish(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n");  // the separator only; no echo line
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(FileExists(out));
}

TEST_F(GuiTest, ClosingTheImageWindowAbortsAndTheParameterWindowComesBack) {
  const std::string in = WriteInput(Quarters());
  const std::string out = dir_ / "out.png";
  auto run = RunProgramAsync({"-show", "-crop=1,2,3,4", "-noperscrop", "-test", in, out},
                             X().ProgramOptions());
  const unsigned long param = X().WaitForWindow(kParamTitle);
  ASSERT_NE(param, 0u);
  const unsigned long win = X().WaitForWindow(kImageTitle);
  // Closing the parameter window brings it back (a new window).
  ASSERT_TRUE(X().Close(param));
  const unsigned long again = WaitForNewWindow(kParamTitle, param);
  EXPECT_NE(again, 0u);
  // A key ends the wait and restores the four sliders, which take room from
  // the black image area of the parameter window.
  auto black_share = [&](unsigned long window) {
    const cv::Mat shot = WindowShot(window);
    if (shot.empty()) return -1.0;
    cv::Mat black;
    cv::inRange(shot, cv::Scalar(0, 0, 0), cv::Scalar(10, 10, 10), black);
    return cv::countNonZero(black) / static_cast<double>(shot.total());
  };
  double bare = -1;
  for (int attempt = 0; attempt < 100 && bare < 0.3; ++attempt) bare = black_share(again);
  EXPECT_GE(bare, 0.3);
  ASSERT_TRUE(X().Key(win, "space"));
  double restored = 1;
  for (int attempt = 0; attempt < 100 && restored > bare - 0.15; ++attempt)
    restored = black_share(X().WaitForWindow(kParamTitle));
  EXPECT_LT(restored, bare - 0.15) << "black share before " << bare;
  // Closing the image window ends the run.
  ASSERT_TRUE(X().Close(win));
  const ProgramResult r = Finish(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(GuiTest, ShowWithoutStageOptionsPassesThreeViewers) {
  PageScene scene;
  scene.image_size = cv::Size(600, 450);
  scene.rotation = 4;
  const PagePhoto photo = DrawPagePhoto(scene);
  const std::string in = WriteInput(photo.image, "page.png");
  const std::string out = dir_ / "out.png";
  auto run = RunProgramAsync({"-show", in, out}, X().ProgramOptions());
  unsigned long last = 0;
  for (int viewer = 0; viewer < 3; ++viewer) {
    const unsigned long win = WaitForNewWindow(kImageTitle, last);
    if (win == 0) {
      X().Screenshot(BuildDir() + "/gui_debug.png");
      const ProgramResult all = X().Tool("xdotool", {"search", "--name", "."});
      std::string names;
      for (unsigned long id : X().FindWindows(kImageTitle)) names += std::to_string(id) + " ";
      FAIL() << "viewer " << viewer << " last " << last << " visible now: " << names
             << " all: " << all.out;
    }
    EXPECT_TRUE(X().FindWindows(kParamTitle).empty());
    ASSERT_TRUE(X().Key(win, "Return"));
    last = win;
  }
  const ProgramResult r = Finish(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(FileExists(out));
}

TEST_F(GuiTest, ShowWinPlacesTheFirstViewer) {
  const cv::Mat image = Quarters();
  const std::string in = WriteInput(image);
  const std::string out = dir_ / "out.png";
  // Only the input viewer opens (the other two are switched off).
  auto run = RunProgramAsync({"-show_win=100,50,320,240", "-show_n=show2,show3", "-test", in, out},
                             X().ProgramOptions());
  const unsigned long win = X().WaitForWindow(kImageTitle);
  ASSERT_NE(win, 0u);
  // The picture (4:3) fills an image area of exactly 320 x 240 pixels.
  cv::Rect area;
  for (int attempt = 0; attempt < 200 && area.width != 320; ++attempt) {
    const cv::Mat shot = WindowShot(win);
    if (shot.empty()) continue;
    cv::Mat red, green;
    cv::inRange(shot, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), red);
    cv::inRange(shot, cv::Scalar(0, 200, 0), cv::Scalar(60, 255, 60), green);
    area = cv::boundingRect(red | green);
    area.height *= 2;  // red and green fill the upper half
  }
  EXPECT_EQ(area.size(), cv::Size(320, 240));
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(X().Geometry(win, x, y, w, h));
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  ASSERT_TRUE(X().Key(win, "Return"));
  const ProgramResult r = Finish(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(GuiTest, ScreenshotOfTheCropPanel) {
  const cv::Mat image = Quarters();
  cv::Mat big;
  cv::resize(image, big, cv::Size(400, 300), 0, 0, cv::INTER_NEAREST);
  const std::string in = WriteInput(big);
  const std::string out = dir_ / "out.png";
  auto run = RunProgramAsync({"-show", "-crop=10,20,30,40", "-noperscrop", "-test", in, out},
                             X().ProgramOptions());
  const unsigned long param = X().WaitForWindow(kParamTitle);
  ASSERT_NE(param, 0u);
  const unsigned long win = X().WaitForWindow(kImageTitle);
  X().Move(win, 0, 0);
  X().Move(param, 560, 0);

  // Wait until the image window shows the cropped picture (its red quarter).
  bool shown = false;
  for (int attempt = 0; attempt < 200 && !shown; ++attempt) {
    const cv::Mat shot = WindowShot(win);
    if (shot.empty()) continue;
    cv::Mat red;
    cv::inRange(shot, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), red);
    shown = cv::countNonZero(red) > 1000;
  }
  EXPECT_TRUE(shown);
  // The parameter window holds the four sliders: far from a plain area.
  const cv::Mat sliders = WindowShot(param);
  ASSERT_FALSE(sliders.empty());
  cv::Scalar mean, stddev;
  cv::meanStdDev(sliders, mean, stddev);
  EXPECT_GT(stddev[0], 5.0);

  const std::string path = BuildDir() + "/gui_crop_panel.png";
  EXPECT_TRUE(X().Screenshot(path));
  EXPECT_TRUE(FileExists(path));
  std::printf("screenshot: %s\n", path.c_str());

  ASSERT_TRUE(X().Key(win, "Return"));
  ASSERT_TRUE(X().WaitForNoWindow(kParamTitle));
  // Then the warped-image viewer.
  ASSERT_TRUE(X().Key(X().WaitForWindow(kImageTitle), "Return"));
  const ProgramResult r = Finish(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nCropTop,10,CropBottom,20,CropLeft,30,CropRight,40\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace rectilux::testing
