// Real windows: the keys and mouse buttons that reach the panels of the
// built program on a private Xvfb display (xdotool presses them), and where
// the two windows open. Skipped when the X tools are not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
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

std::string BuildDir() {
  const std::string bin = ProgramPath();
  return bin.substr(0, bin.find_last_of('/'));
}

// A picture whose quarters differ, so that a quarter turn shows.
cv::Mat Picture(cv::Size size = cv::Size(400, 300)) {
  cv::Mat m(size, CV_8UC3, cv::Scalar(0, 128, 255));  // orange
  m(cv::Rect(0, 0, size.width / 2, size.height / 2)).setTo(cv::Scalar(255, 0, 255));
  return m;
}

struct Window {
  unsigned long id = 0;
  cv::Rect rect;  // on the screen
};

class GuiKeysTest : public XvfbTest {
 protected:
  std::string WriteInput(const cv::Mat& image) {
    const std::string path = dir_ / "in.png";
    EXPECT_TRUE(cv::imwrite(path, image));
    return path;
  }

  // The window titled `title` once it has settled where the program puts
  // it (two geometry readings in a row agree).
  Window Settled(const std::string& title) {
    Window w;
    w.id = X().WaitForWindow(title);
    if (w.id == 0) return w;
    cv::Rect last(-1, -1, 0, 0);
    for (int attempt = 0; attempt < 100; ++attempt) {
      int x = 0, y = 0, width = 0, height = 0;
      if (!X().Geometry(w.id, x, y, width, height)) continue;
      const cv::Rect now(x, y, width, height);
      if (now == last) break;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    w.rect = last;
    return w;
  }

  // Waits until the window shows the picture (orange pixels). The program
  // places its windows in the same pass that shows the first image, so the
  // geometry read after this is the final one.
  bool ShowsPicture(unsigned long window) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      const cv::Mat shot = WindowShot(window);
      if (shot.empty()) continue;
      cv::Mat orange;
      cv::inRange(shot, cv::Scalar(0, 100, 220), cv::Scalar(40, 160, 255), orange);
      if (cv::countNonZero(orange) > 100) return true;
    }
    return false;
  }

  bool Xdotool(const std::vector<std::string>& args) {
    return X().Tool("xdotool", args, 20).status == 0;
  }
  // Keys held or released in `window` (keydown / keyup).
  bool KeyAction(const Window& w, const std::string& action, const std::string& keysym) {
    return Xdotool({"windowfocus", "--sync", std::to_string(w.id), action, keysym});
  }
  // The screen point over image pixel (x, y) of a picture `size` shown in
  // the image window.
  std::vector<std::string> Over(const Window& w, cv::Size size, double x, double y) {
    const double sx = w.rect.width / static_cast<double>(size.width);
    const double sy = w.rect.height / static_cast<double>(size.height);
    return {"mousemove", std::to_string(static_cast<int>(w.rect.x + (x + 0.5) * sx)),
            std::to_string(static_cast<int>(w.rect.y + (y + 0.5) * sy))};
  }

  ProgramResult Finish(std::future<ProgramResult>& run, double seconds = 60) {
    if (run.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready)
      ADD_FAILURE() << "the program did not end";
    return run.get();
  }
};

// Reads the eight numbers of "PosTopLeft,x,y,PosTopRight,x,y,...".
bool ParsePos(const std::string& out, int v[8]) {
  const size_t at = out.find("PosTopLeft,");
  if (at == std::string::npos) return false;
  return std::sscanf(out.c_str() + at,
                     "PosTopLeft,%d,%d,PosTopRight,%d,%d,PosBottomLeft,%d,%d,PosBottomRight,%d,%d",
                     &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) == 8;
}

// Shift, Alt, Super and the locks on their own neither accept a panel nor
// close a viewer; Ctrl never did.
TEST_F(GuiKeysTest, ModifierKeysAloneDoNothing) {
  const std::string in = WriteInput(Picture());
  const std::string out = dir_ / "out.png";
  auto run = RunProgramAsync({"-show", "-rotpre=0", "-noperscrop", in, out}, X().ProgramOptions());
  ASSERT_TRUE(ShowsPicture(X().WaitForWindow(kImageTitle)));
  const Window param = Settled(kParamTitle);
  const Window image = Settled(kImageTitle);
  ASSERT_NE(param.id, 0u);
  ASSERT_NE(image.id, 0u);
  for (const char* key : {"Shift_L", "Alt_L", "Control_L", "Super_L", "Caps_Lock", "Caps_Lock",
                          "Num_Lock", "Num_Lock", "ISO_Level3_Shift", "Shift_R", "Alt_R"})
    ASSERT_TRUE(X().Key(image.id, key)) << key;
  const cv::Mat before = WindowShot(image.id);
  ASSERT_TRUE(X().Key(image.id, "Right"));  // still in the panel: a quarter turn
  EXPECT_TRUE(WaitForRedraw(image.id, before));
  ASSERT_TRUE(X().Key(image.id, "KP_Enter"));
  ASSERT_TRUE(X().WaitForNoWindow(kParamTitle));

  // The warped-image viewer stays open through the modifiers.
  const unsigned long viewer = X().WaitForWindow(kImageTitle);
  ASSERT_NE(viewer, 0u);
  for (const char* key : {"Shift_L", "Alt_L", "Super_L", "Caps_Lock", "Caps_Lock"})
    ASSERT_TRUE(X().Key(viewer, key)) << key;
  EXPECT_FALSE(X().WaitForNoWindow(kImageTitle, 2)) << "a modifier closed the viewer";
  ASSERT_TRUE(X().Key(viewer, "Tab"));  // any other key closes it, Tab too

  const ProgramResult r = Finish(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nRotatePre,90\n");
  EXPECT_EQ(r.err, "");
}

// A click in the image leaves the arrows to the panel (the view does not
// keep them), and the keypad arrows step as the arrows do.
TEST_F(GuiKeysTest, ArrowsAndKeypadArrowsStepAfterAClick) {
  const cv::Mat picture = Picture();
  const std::string in = WriteInput(picture);
  const std::string out = dir_ / "out.png";
  auto run = RunProgramAsync({"-show", "-show_n=show", "-rotpre=0", "-noperscrop", in, out},
                             X().ProgramOptions());
  ASSERT_TRUE(ShowsPicture(X().WaitForWindow(kImageTitle)));
  ASSERT_NE(Settled(kParamTitle).id, 0u);
  const Window image = Settled(kImageTitle);
  ASSERT_NE(image.id, 0u);
  std::vector<std::string> click = Over(image, picture.size(), 100, 100);
  click.insert(click.end(), {"click", "1"});
  for (const char* key : {"Right", "KP_Right", "KP_Left", "KP_Up"}) {
    ASSERT_TRUE(Xdotool(click));
    const cv::Mat before = WindowShot(image.id);
    ASSERT_TRUE(X().Key(image.id, key));
    EXPECT_TRUE(WaitForRedraw(image.id, before)) << key << " did not step";
  }
  // Page Up, which the view would take for scrolling, accepts.
  ASSERT_TRUE(Xdotool(click));
  ASSERT_TRUE(X().Key(image.id, "Prior"));
  const ProgramResult r = Finish(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nRotatePre,180\n");  // + 90 + 90 - 90 + 90
  EXPECT_EQ(r.err, "");
}

// The parameter window's image area is plain black: Qt's view would write
// the pixel value of the enlarged 1 x 1 image over it.
TEST_F(GuiKeysTest, ParameterWindowImageAreaIsPlainBlack) {
  const std::string in = WriteInput(Picture());
  auto run =
      RunProgramAsync({"-show", "-show_n=show", "-rotpre=0", "-noperscrop", in, dir_ / "out.png"},
                      X().ProgramOptions());
  ASSERT_TRUE(ShowsPicture(X().WaitForWindow(kImageTitle)));
  const Window param = Settled(kParamTitle);
  ASSERT_NE(param.id, 0u);
  const cv::Mat shot = WindowShot(param.id);
  ASSERT_FALSE(shot.empty());
  cv::Mat grey, black;
  cv::cvtColor(shot, grey, cv::COLOR_BGR2GRAY);
  cv::inRange(grey, 0, 10, black);
  // The image area: the largest black patch (the slider's label is black too).
  cv::Mat labels, stats, centres;
  const int count = cv::connectedComponentsWithStats(black, labels, stats, centres);
  cv::Rect area;
  for (int i = 1; i < count; ++i) {
    const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                       stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    if (box.area() > area.area()) area = box;
  }
  EXPECT_GT(area.area(), 100 * 100);
  cv::Mat marks;
  cv::inRange(grey(area), 11, 255, marks);
  EXPECT_EQ(cv::countNonZero(marks), 0) << "something drawn over the black image area";
  ASSERT_TRUE(X().Key(X().WaitForWindow(kImageTitle), "Return"));
  const ProgramResult r = Finish(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nRotatePre,0\n");
}

class GuiCornerKeysTest : public GuiKeysTest {
 protected:
  // Starts the corner panel on the 400 x 300 picture, corners at the
  // picture's own corners (-pos=1), no viewers.
  void Start() {
    in_ = WriteInput(picture_);
    run_ = RunProgramAsync({"-show", "-show_n=show", "-pos=1", in_, dir_ / "out.png"},
                           X().ProgramOptions());
    const unsigned long image = X().WaitForWindow(kImageTitle);
    ASSERT_NE(image, 0u);
    ASSERT_TRUE(ShowsPicture(image));
    param_ = Settled(kParamTitle);
    image_ = Settled(kImageTitle);
    ASSERT_NE(param_.id, 0u);
    ASSERT_NE(image_.id, 0u);
  }
  // Accepts with Enter; the corners of the Pos line.
  std::vector<int> Accept() {
    EXPECT_TRUE(X().Key(image_.id, "Return"));
    const ProgramResult r = Finish(run_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    int v[8] = {};
    EXPECT_TRUE(ParsePos(r.out, v)) << r.out;
    return std::vector<int>(v, v + 8);
  }
  // Grey-200 pixels (the underline colour) in the band of each legend line
  // of the parameter window, top-left first.
  std::vector<int> UnderlinePixels() {
    const cv::Mat shot = WindowShot(param_.id);
    std::vector<int> counts(4, 0);
    if (shot.empty()) return counts;
    // The 500 x 500 legend, scaled to the window and centred in it.
    const double s = std::min(shot.cols, shot.rows) / 500.0;
    const double x0 = (shot.cols - 500 * s) / 2, y0 = (shot.rows - 500 * s) / 2;
    for (int k = 0; k < 4; ++k) {
      const int top = static_cast<int>(y0 + (100 * k + 20) * s);
      const int bottom = static_cast<int>(y0 + (100 * k + 60) * s);
      const cv::Rect band(static_cast<int>(x0), top, static_cast<int>(500 * s), bottom - top);
      cv::Mat grey;
      cv::inRange(shot(band & cv::Rect(0, 0, shot.cols, shot.rows)), cv::Scalar::all(190),
                  cv::Scalar::all(210), grey);
      counts[k] = cv::countNonZero(grey);
    }
    return counts;
  }

  const cv::Mat picture_ = Picture();
  std::string in_;
  std::future<ProgramResult> run_;
  Window param_, image_;
};

// Shift + x marks the bottom-right corner (the Shift press alone does not
// accept); three Left arrows then move it three pixels.
TEST_F(GuiCornerKeysTest, ShiftXMarksBottomRight) {
  Start();
  ASSERT_TRUE(X().Key(image_.id, "shift+x"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(X().Key(image_.id, "Left"));
  EXPECT_EQ(Accept(), (std::vector<int>{0, 0, 399, 0, 0, 299, 396, 299}));
}

// A right press marks the corner of its quarter: a pass underlines it in the
// legend, no menu opens, and the arrows then move it, past the border.
TEST_F(GuiCornerKeysTest, RightPressMarksTheQuarterAndArrowsMoveIt) {
  Start();
  const cv::Mat legend = WindowShot(param_.id);
  std::vector<std::string> press = Over(image_, picture_.size(), 100, 250);  // bottom-left
  press.insert(press.end(), {"click", "3"});
  ASSERT_TRUE(Xdotool(press));
  ASSERT_TRUE(WaitForRedraw(param_.id, legend));
  std::vector<int> lines;
  for (int attempt = 0; attempt < 50; ++attempt) {
    lines = UnderlinePixels();
    if (lines[2] > 40) break;
  }
  EXPECT_GT(lines[2], 40) << "bottom-left not underlined";
  EXPECT_LT(lines[0] + lines[1] + lines[3], lines[2] / 2) << "another line underlined";
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(X().Key(image_.id, "Left"));
  ASSERT_TRUE(X().Key(image_.id, "Up"));
  EXPECT_EQ(Accept(), (std::vector<int>{0, 0, 399, 0, -2, 298, 399, 299}));
}

// Alt + right press puts the corner of the quarter under the pointer and
// drags it until the button is released; the Alt press alone accepts nothing.
TEST_F(GuiCornerKeysTest, AltRightDragsTheCornerUntilRelease) {
  Start();
  auto over = [&](double x, double y) { return Over(image_, picture_.size(), x, y); };
  ASSERT_TRUE(Xdotool(over(300, 250)));  // bottom-right quarter
  ASSERT_TRUE(KeyAction(image_, "keydown", "Alt_L"));
  ASSERT_TRUE(Xdotool({"mousedown", "3"}));
  ASSERT_TRUE(KeyAction(image_, "keyup", "Alt_L"));
  ASSERT_TRUE(Xdotool(over(320, 260)));
  ASSERT_TRUE(Xdotool(over(340, 270)));
  ASSERT_TRUE(Xdotool({"mouseup", "3"}));
  // The drag ends at the poll that takes the release; a move delivered in
  // that same poll still drags. Right and Left (the dragged corner is the
  // marked one) each draw a pass once taken: after two passes the poll that
  // took Right, and so the release before it, is over.
  for (const char* key : {"Right", "Left"}) {
    const cv::Mat legend = WindowShot(param_.id);
    ASSERT_TRUE(X().Key(image_.id, key));
    ASSERT_TRUE(WaitForRedraw(param_.id, legend)) << key;
  }
  ASSERT_TRUE(Xdotool(over(100, 100)));  // moves after the release do not drag
  const std::vector<int> pos = Accept();
  EXPECT_EQ(std::vector<int>(pos.begin(), pos.begin() + 6),
            (std::vector<int>{0, 0, 399, 0, 0, 299}));
  EXPECT_NEAR(pos[6], 340, 2);
  EXPECT_NEAR(pos[7], 270, 2);
}

// A closed parameter window comes back black (no legend) while the panel
// waits; a key brings the legend back.
TEST_F(GuiCornerKeysTest, RecreatedParameterWindowIsBlackUntilAKey) {
  Start();
  ASSERT_TRUE(X().Close(param_.id));
  unsigned long again = 0;
  for (int attempt = 0; attempt < 200 && again == 0; ++attempt)
    for (unsigned long id : X().FindWindows(kParamTitle))
      if (id != param_.id) again = id;
  ASSERT_NE(again, 0u);
  auto white = [&](unsigned long id) {
    const cv::Mat shot = WindowShot(id);
    if (shot.empty()) return -1;
    cv::Mat bright;
    cv::inRange(shot, cv::Scalar::all(250), cv::Scalar::all(255), bright);
    return cv::countNonZero(bright);
  };
  cv::Mat shot;
  for (int attempt = 0; attempt < 50 && shot.empty(); ++attempt) shot = WindowShot(again);
  ASSERT_FALSE(shot.empty());
  cv::Mat black;
  cv::inRange(shot, cv::Scalar::all(0), cv::Scalar::all(10), black);
  EXPECT_GT(cv::countNonZero(black), shot.total() / 2) << "no black image area";
  EXPECT_EQ(white(again), 0) << "the legend shows while waiting";
  ASSERT_TRUE(X().Key(image_.id, "space"));
  int restored = 0;
  for (int attempt = 0; attempt < 100 && restored <= 0; ++attempt)
    restored = white(X().WaitForWindow(kParamTitle));
  EXPECT_GT(restored, 100) << "the legend did not come back";
  EXPECT_EQ(Accept(), (std::vector<int>{0, 0, 399, 0, 0, 299, 399, 299}));
}

// Without -show_win the image window opens at the picture's size, scaled
// down to the screen (1280 x 1024 here) with room for the parameter window,
// which opens beside it: the two never overlap.
TEST_F(GuiKeysTest, WindowsOpenSideBySideAtTheImageSize) {
  const cv::Mat picture = Picture(cv::Size(1600, 1200));
  const std::string in = WriteInput(picture);
  auto run = RunProgramAsync({"-show", "-show_n=show", "-pos=1", in, dir_ / "out.png"},
                             X().ProgramOptions());
  ASSERT_TRUE(ShowsPicture(X().WaitForWindow(kImageTitle)));
  const Window param = Settled(kParamTitle);
  const Window image = Settled(kImageTitle);
  ASSERT_NE(param.id, 0u);
  ASSERT_NE(image.id, 0u);
  // 1280 - 408 for the parameter window = 872 wide, 4:3.
  EXPECT_EQ(image.rect.size(), cv::Size(872, 654));
  EXPECT_EQ((image.rect & param.rect).area(), 0) << image.rect << " " << param.rect;
  EXPECT_EQ(param.rect & cv::Rect(0, 0, 1280, 1024), param.rect) << "off the screen";

  // On the screen: the picture fills the image window, and nothing of it
  // lies under the parameter window.
  const std::string path = BuildDir() + "/gui_side_by_side.png";
  ASSERT_TRUE(X().Screenshot(path));
  std::printf("screenshot: %s\n", path.c_str());
  const cv::Mat screen = cv::imread(path, cv::IMREAD_COLOR);
  ASSERT_FALSE(screen.empty());
  cv::Mat orange, magenta;
  cv::inRange(screen, cv::Scalar(0, 100, 220), cv::Scalar(40, 160, 255), orange);
  cv::inRange(screen, cv::Scalar(220, 0, 220), cv::Scalar(255, 40, 255), magenta);
  const cv::Rect shown = cv::boundingRect(orange | magenta);
  EXPECT_LE((shown & image.rect).area(), image.rect.area());
  EXPECT_GT(shown.area(), image.rect.area() * 9 / 10);
  const cv::Rect under = param.rect & cv::Rect(0, 0, screen.cols, screen.rows);
  EXPECT_EQ(cv::countNonZero(orange(under) | magenta(under)), 0);

  ASSERT_TRUE(X().Key(image.id, "Return"));
  const ProgramResult r = Finish(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace rectilux::testing
