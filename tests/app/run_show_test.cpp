// Whole runs in show mode under the scripted window layer: which panels and
// viewers open in which order, what reaches standard output, and that an
// abort writes nothing.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "app/run.h"
#include "common/failure.h"
#include "common/text_sink.h"
#include "support/synth_page.h"
#include "tuning/scripted_layer.h"

namespace fs = std::filesystem;
using rectilux::BufferSink;
using rectilux::Failure;
using rectilux::tuning::kImageWindow;
using rectilux::tuning::kParamWindow;
using rectilux::tuning::ScriptedLayer;

namespace {

// Gives each test a private directory holding a synthetic 640x480 page photo, then runs the whole
// program in-process against a window layer whose key presses the test has queued beforehand. A
// test queues its keys, calls Run, and then checks what is left behind: the text in `out_`, the
// failure text, the output file and the layer's own record. Run must come after SetUp, since the
// photo file and both paths are made there.
class RunShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running side by side out of each other's
    // files; remove_all clears leftovers from an earlier process that had the same id.
    dir_ = fs::temp_directory_path() /
           ("rectilux_run_show_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    rectilux::testing::PageScene scene;
    scene.image_size = cv::Size(640, 480);
    photo_ = rectilux::testing::DrawPagePhoto(scene);
    input_ = (dir_ / "in.png").string();
    output_ = (dir_ / "out.png").string();
    cv::imwrite(input_, photo_.image);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program with `args` followed by the two paths; returns the
  // failure status (0 when the run completed).
  int Run(std::vector<std::string> args, ScriptedLayer& windows) {
    args.insert(args.begin(), "rectilux");
    args.push_back(input_);
    args.push_back(output_);
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    try {
      // The sink is a member, so text printed before a Failure is thrown can still be read
      // afterwards.
      rectilux::app::Execute(static_cast<int>(argv.size()), argv.data(), out_, &windows);
      return 0;
    } catch (const Failure& f) {
      failure_text_ = f.text();
      return f.status();
    }
  }

  fs::path dir_;
  std::string input_, output_;
  rectilux::testing::PagePhoto photo_;
  BufferSink out_;
  std::string failure_text_;
};

TEST_F(RunShowTest, EscapeInTheThirdPanelKeepsEarlierEchoesAndWritesNothing) {
  ScriptedLayer windows;
  // One key per panel: rotpre and crop are accepted, and Escape hits trim. Zero amounts still open
  // their panels.
  windows.Enter().Enter().Escape();
  EXPECT_EQ(Run({"-show", "-rotpre=0", "-crop=0,0,0,0", "-trim=0,0,0,0", "-noperscrop"}, windows),
            1);
  EXPECT_EQ(out_.text(), "\nRotatePre,0\nCropTop,0,CropBottom,0,CropLeft,0,CropRight,0\n");
  EXPECT_EQ(failure_text_, "");
  EXPECT_FALSE(fs::exists(output_));
  // An empty queue shows that the run ended on the Escape and not at some earlier error.
  EXPECT_EQ(windows.pending(), 0u);
}

TEST_F(RunShowTest, ShowAloneOpensThreeViewersAndPrintsNothing) {
  ScriptedLayer windows;
  windows.Enter().Enter().Enter();
  ASSERT_EQ(Run({"-show"}, windows), 0) << failure_text_;
  EXPECT_EQ(out_.text(), "");
  EXPECT_EQ(windows.pending(), 0u);
  // Input viewer, outline viewer (detection size), warped-image viewer.
  const std::vector<cv::Mat> shown = windows.Images(kImageWindow);
  // ASSERT, because the lines below index into the vector.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].size(), photo_.image.size());
  // The 640-pixel photo is enlarged to the default detection width of 1000.
  EXPECT_EQ(shown[1].cols, 1000);
  EXPECT_TRUE(fs::exists(output_));
  EXPECT_FALSE(windows.Exists(kImageWindow));
  EXPECT_FALSE(windows.Exists(kParamWindow));
}

TEST_F(RunShowTest, ShowNLeavesOutTheViewersAndPanelsItNames) {
  ScriptedLayer windows;  // no poll at all may happen
  ASSERT_EQ(
      Run({"-show", "-show_n=show,rotpre,levels", "-rotpre=90", "-levels=100,0,255"}, windows), 0)
      << failure_text_;
  // Zero polls shows that the two given options opened no panel and that no viewer waited for a
  // key.
  EXPECT_EQ(windows.polls(), 0);
  EXPECT_EQ(out_.text(), "\n");  // the separator still precedes the stages
}

TEST_F(RunShowTest, PanelsFollowTheStageOrder) {
  ScriptedLayer windows;
  windows.Enter().Enter().Enter().Enter();
  ASSERT_EQ(
      Run({"-show", "-noperscrop", "-rotaft=90", "-autocont=10", "-levels=100,0,255", "-bin=128"},
          windows),
      0)
      << failure_text_;
  // The opacity of 100 in the second and third lines was not typed: it is the default, echoed with
  // the rest.
  EXPECT_EQ(out_.text(),
            "\nRotateAft,90\nAutoContrastClip,10,AutoContrastOpacity,100\n"
            "ContrastGamma,100,ContrastShadow,0,ContrastHighlight,255,OpacityLevels,100\n"
            "Bin,128\n");
  // IMREAD_UNCHANGED is needed for the channel check, as a default read would expand a grey file
  // to three channels.
  cv::Mat written = cv::imread(output_, cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.channels(), 1);
  EXPECT_EQ(written.cols, photo_.image.rows);  // turned a quarter
}

TEST_F(RunShowTest, BatchRunsNeverTouchTheWindows) {
  ScriptedLayer windows;
  ASSERT_EQ(Run({"-rotpre=90", "-autocont=10", "-gray"}, windows), 0) << failure_text_;
  // A layer is passed here too, so the empty log shows that the missing -show keeps it idle, not a
  // null pointer.
  EXPECT_TRUE(windows.log().empty());
}

}  // namespace
