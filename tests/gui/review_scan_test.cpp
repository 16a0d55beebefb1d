// Real windows: rectilux-scan --review on a private Xvfb display, driven with
// xdotool. A corner is dragged and the page turned before it is accepted,
// and the written page must show both; Backspace and Escape leave pages out
// and write nothing. Skipped when the X tools are not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "gui/gui_fixture.h"
#include "scan/pdf_tools.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/xvfb.h"

namespace rectilux::testing {
namespace {

const char* const kReviewTitle = "Review - rectilux-scan";

std::string ScanProgram() {
  const std::string rectilux = ProgramPath();
  return rectilux.substr(0, rectilux.find_last_of('/') + 1) + "rectilux-scan";
}

// 1200 x 900 photo: a white landscape page on a purple desk, a red block
// inside its top-left corner and a blue one inside its top-right corner.
// Moving the top-left corner to (400, 320) leaves the red block off the page.
const cv::Scalar kDesk(120, 40, 120);
const cv::Point kPageTopLeft(250, 200);
cv::Mat DeskPhoto() {
  cv::Mat m(900, 1200, CV_8UC3, kDesk);
  const std::vector<cv::Point> page = {kPageTopLeft, {950, 220}, {930, 690}, {270, 700}};
  cv::fillConvexPoly(m, page, cv::Scalar(245, 245, 245), cv::LINE_AA);
  m(cv::Rect(275, 225, 50, 40)).setTo(cv::Scalar(0, 0, 230));
  m(cv::Rect(870, 245, 50, 40)).setTo(cv::Scalar(230, 0, 0));
  return m;
}

int CountColour(const cv::Mat& image, cv::Scalar lo, cv::Scalar hi) {
  cv::Mat mask;
  cv::inRange(image, lo, hi, mask);
  return cv::countNonZero(mask);
}

class GuiReviewTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped()) return;
    if (!std::filesystem::exists(ScanProgram())) GTEST_SKIP() << "rectilux-scan is not built";
  }

  RunOptions ScanOptions() const {
    RunOptions o = X().ProgramOptions();
    o.program = ScanProgram();
    return o;
  }

  cv::Mat ScreenShot() {
    const std::string path = dir_ / ("screen" + std::to_string(shots_++) + ".png");
    if (!X().Screenshot(path)) return cv::Mat();
    return cv::imread(path, cv::IMREAD_COLOR);
  }

  // The photo's box on the screen (the desk shows at all four photo
  // corners) once two screen shots in a row agree; empty at the deadline.
  cv::Rect StablePicture(cv::Mat* shot_out = nullptr, double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    cv::Rect last;
    while (std::chrono::steady_clock::now() < deadline) {
      const cv::Mat shot = ScreenShot();
      if (shot.empty()) continue;
      cv::Mat desk;
      cv::inRange(shot, kDesk - cv::Scalar::all(12), kDesk + cv::Scalar::all(12), desk);
      const cv::Rect box = cv::boundingRect(desk);
      if (box.area() > 100000 && box == last) {
        if (shot_out) *shot_out = shot;
        return box;
      }
      last = box;
    }
    return cv::Rect();
  }

  bool Xdotool(const std::vector<std::string>& args) {
    return X().Tool("xdotool", args, 20).status == 0;
  }

  // Waits until `area` of the window's content differs from `before`'s
  // (the whole window would also change with the pointer position that
  // the status bar shows).
  bool WaitForChange(unsigned long win, const cv::Mat& before, cv::Rect area, double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      const cv::Mat now = WindowShot(win);
      if (now.empty() || now.size() != before.size()) continue;
      const cv::Rect inside = area & cv::Rect(0, 0, now.cols, now.rows);
      if (cv::norm(now(inside), before(inside), cv::NORM_INF) > 0) return true;
    }
    return false;
  }

  // Waits for the review window and puts it in the screen's top-left corner.
  unsigned long OpenedReview() {
    const unsigned long win = X().WaitForWindow(kReviewTitle);
    if (win != 0) X().Move(win, 0, 0);
    return win;
  }
};

TEST_F(GuiReviewTest, DraggedCornerAndTurnReachTheWrittenPage) {
  const std::string in = dir_ / "desk.png";
  ASSERT_TRUE(cv::imwrite(in, DeskPhoto()));
  const std::string out = dir_ / "page.png", report = dir_ / "page.json";
  auto run = RunProgramAsync(
      {"--review", "--no-turn", "--look", "photo", in, "-o", out, "--report", report},
      ScanOptions());

  const unsigned long win = OpenedReview();
  ASSERT_NE(win, 0u);
  cv::Rect box = StablePicture();
  ASSERT_GT(box.area(), 100000);
  // The pointer entering the window may change its layout: locate again.
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(box.x + box.width / 2),
                       std::to_string(box.y + box.height / 2)}));
  cv::Mat shot;
  box = StablePicture(&shot);
  ASSERT_GT(box.area(), 100000);
  // Fitted to 90 % of the 1280 x 1024 screen, legend included.
  EXPECT_NEAR(box.width, 1079, 3);
  EXPECT_NEAR(box.height, 809, 3);
  // The legend: light text on the dark band right below the picture.
  const cv::Rect band(box.x, box.y + box.height, box.width, 100);
  ASSERT_LE(band.br().y, shot.rows);
  EXPECT_GT(CountColour(shot(band), cv::Scalar::all(180), cv::Scalar::all(255)), 1000);
  EXPECT_GT(CountColour(shot(band), cv::Scalar::all(30), cv::Scalar::all(60)), band.area() / 2);

  const double scale = box.width / 1200.0;
  auto sx = [&](double x) { return std::to_string(static_cast<int>(box.x + (x + 0.5) * scale)); };
  auto sy = [&](double y) { return std::to_string(static_cast<int>(box.y + (y + 0.5) * scale)); };
  // The window stands in the screen's top-left corner: window and screen
  // pixels coincide.
  const cv::Mat before_drag = WindowShot(win);
  ASSERT_FALSE(before_drag.empty());
  ASSERT_TRUE(Xdotool({"mousemove", sx(kPageTopLeft.x), sy(kPageTopLeft.y)}));
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  ASSERT_TRUE(Xdotool({"mousemove", sx(320), sy(260)}));
  ASSERT_TRUE(Xdotool({"mousemove", sx(400), sy(320)}));
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(WaitForChange(win, before_drag, box));  // the outline follows
  const cv::Mat dragged = WindowShot(win);
  ASSERT_TRUE(X().Key(win, "r"));
  EXPECT_TRUE(WaitForChange(win, dragged, box));  // the top side moved
  ASSERT_TRUE(X().Key(win, "Return"));

  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the program did not end";
  const ProgramResult r = run.get();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const cv::Mat page = cv::imread(out, cv::IMREAD_COLOR);
  ASSERT_FALSE(page.empty());
  // A landscape page turned a quarter clockwise stands upright ...
  EXPECT_GT(page.rows, page.cols);
  // ... the dragged corner cut the red block off ...
  EXPECT_EQ(CountColour(page, cv::Scalar(0, 0, 150), cv::Scalar(90, 90, 255)), 0);
  // ... and the blue block of the top-right corner is now bottom right.
  const cv::Rect bottom_right(page.cols / 2, page.rows / 2, page.cols - page.cols / 2,
                              page.rows - page.rows / 2);
  const int blue = CountColour(page, cv::Scalar(150, 0, 0), cv::Scalar(255, 90, 90));
  EXPECT_GT(blue, 500);
  EXPECT_EQ(CountColour(page(bottom_right), cv::Scalar(150, 0, 0), cv::Scalar(255, 90, 90)), blue);
  // Corners set by hand carry no confidence of the finder's.
  std::ifstream in_report(report);
  const std::string json((std::istreambuf_iterator<char>(in_report)),
                         std::istreambuf_iterator<char>());
  EXPECT_NE(json.find("\"confidence\": null"), std::string::npos) << json;
}

TEST_F(GuiReviewTest, BackspaceSkipsAndEscapeWritesNothing) {
  const std::string a = dir_ / "a.png", b = dir_ / "b.png";
  ASSERT_TRUE(cv::imwrite(a, DeskPhoto()));
  ASSERT_TRUE(cv::imwrite(b, DeskPhoto()));
  const std::string folder = dir_ / "pages";

  // Skip the first photo, accept the second: only the second is written.
  auto run = RunProgramAsync({"--review", "--no-turn", a, b, "-o", folder + "/"}, ScanOptions());
  unsigned long win = OpenedReview();
  ASSERT_NE(win, 0u);
  cv::Rect box = StablePicture();
  ASSERT_GT(box.area(), 100000);
  const cv::Rect legend(box.x, box.y + box.height, box.width, 100);
  const cv::Mat first = WindowShot(win);
  ASSERT_TRUE(X().Key(win, "BackSpace"));
  ASSERT_TRUE(WaitForChange(win, first, legend));  // the legend names the second photo
  ASSERT_TRUE(X().Key(win, "Return"));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ProgramResult r = run.get();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "rectilux-scan: " + a + ": skipped in review\n");
  EXPECT_FALSE(std::filesystem::exists(folder + "/a.jpg"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/b.jpg"));

  // Accept the first, stop at the second: nothing at all is written.
  const std::string out = dir_ / "more";
  run = RunProgramAsync({"--review", "--no-turn", a, b, "-o", out + "/"}, ScanOptions());
  win = OpenedReview();
  ASSERT_NE(win, 0u);
  ASSERT_EQ(StablePicture(), box);
  const cv::Mat shown = WindowShot(win);
  ASSERT_TRUE(X().Key(win, "Return"));
  ASSERT_TRUE(WaitForChange(win, shown, legend));
  ASSERT_TRUE(X().Key(win, "Escape"));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  r = run.get();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectilux-scan: review stopped, nothing written\n");
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

TEST_F(GuiReviewTest, ClosedWindowStopsAsEscapeDoes) {
  const std::string in = dir_ / "desk.png";
  ASSERT_TRUE(cv::imwrite(in, DeskPhoto()));
  const std::string out = dir_ / "page.jpg";
  auto run = RunProgramAsync({"--review", "--no-turn", in, "-o", out}, ScanOptions());
  const unsigned long win = OpenedReview();
  ASSERT_NE(win, 0u);
  ASSERT_GT(StablePicture().area(), 100000);
  ASSERT_TRUE(X().Close(win));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const ProgramResult r = run.get();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectilux-scan: review stopped, nothing written\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(GuiReviewTest, TurnAndSkipReachThePdf) {
  const std::string a = dir_ / "a.png", b = dir_ / "b.png";
  ASSERT_TRUE(cv::imwrite(a, DeskPhoto()));
  ASSERT_TRUE(cv::imwrite(b, DeskPhoto()));
  const std::string pdf = dir_ / "scan.pdf";
  auto run = RunProgramAsync({"--review", "--no-turn", a, b, "-o", pdf}, ScanOptions());
  const unsigned long win = OpenedReview();
  ASSERT_NE(win, 0u);
  const cv::Rect box = StablePicture();
  ASSERT_GT(box.area(), 100000);
  const cv::Mat first = WindowShot(win);
  ASSERT_TRUE(X().Key(win, "r"));
  ASSERT_TRUE(WaitForChange(win, first, box));
  const cv::Mat turned = WindowShot(win);
  ASSERT_TRUE(X().Key(win, "Return"));
  ASSERT_TRUE(WaitForChange(win, turned, cv::Rect(box.x, box.y + box.height, box.width, 100)));
  ASSERT_TRUE(X().Key(win, "BackSpace"));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const ProgramResult r = run.get();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "rectilux-scan: " + b + ": skipped in review\n");
  // One page: the landscape page turned upright.
  ASSERT_EQ(PdfPageCount(pdf), 1);
  const std::vector<cv::Size2d> sizes = PdfPageSizes(pdf, 1);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_GT(sizes[0].height, sizes[0].width);
}

TEST(ReviewWithoutDisplay, NamesTheMissingDisplay) {
  if (!std::filesystem::exists(ScanProgram())) GTEST_SKIP() << "rectilux-scan is not built";
  TempDir dir;
  const std::string in = dir / "desk.png";
  ASSERT_TRUE(cv::imwrite(in, DeskPhoto()));
  RunOptions o;
  o.program = ScanProgram();
  o.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
  const ProgramResult r = RunProgram({"--review", in, "-o", dir / "out/"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "rectilux-scan: --review needs a display: could not open a window (no display)\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
}  // namespace rectilux::testing
