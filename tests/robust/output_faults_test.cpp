// Faults at the output: after every kind of failure an existing output file
// is byte for byte what it was and no temporary file is left beside it;
// outputs into a missing or read-only folder, onto a directory, past a
// file-size limit or onto a full file system stop with one message.
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "app/run.h"
#include "common/failure.h"
#include "common/text_sink.h"
#include "robust_util.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/synth_page.h"
#include "tuning/scripted_layer.h"

namespace rectilux::testing {
namespace {

constexpr const char* kWriteFailed = "Error: failed to write image file";
constexpr const char* kReadFailed = "Error: failed to read image file";

std::set<std::string> Entries(const std::string& path) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

class OutputFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    PageScene scene;
    scene.image_size = cv::Size(320, 240);
    photo_ = DrawPagePhoto(scene).image;
    ASSERT_TRUE(cv::imwrite(dir_ / "in.png", photo_));
    ::mkdir((dir_ / "out").c_str(), 0755);
  }

  // An existing output file with known bytes, in the folder `folder`.
  std::string Existing(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    WriteFileBytes(path, old_);
    return path;
  }

  // The run must stop with `message` and leave `folder` exactly as before
  // (same names, the old output unchanged).
  void ExpectUntouched(const ProgramResult& run, const std::string& message,
                       const std::string& folder, const std::string& output) {
    EXPECT_EQ(Classify(run, output), Outcome::Refused);
    EXPECT_EQ(MessageOf(run), message);
    EXPECT_EQ(ReadFileBytes(output), old_);
    EXPECT_EQ(Entries(folder), std::set<std::string>{output.substr(output.rfind('/') + 1)});
    ++cases_;
  }

  TempDir dir_;
  cv::Mat photo_;
  const Bytes old_ = {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't', '\n'};
  int cases_ = 0;
};

TEST_F(OutputFaults, FailuresBeforeTheWriteLeaveTheOldOutput) {
  const std::string folder = dir_ / "out";
  const std::string output = Existing(folder, "page.jpg");
  WriteFileBytes(dir_ / "garbage.jpg", Bytes(500, 0x42));
  ::mkdir((dir_ / "folder.png").c_str(), 0755);
  const std::string in = dir_ / "in.png";

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      // Unreadable input.
      {{dir_ / "missing.png", output}, kReadFailed},
      {{dir_ / "garbage.jpg", output}, kReadFailed},
      {{dir_ / "folder.png", output}, kReadFailed},
      // A stage refuses.
      {{"-trim=0.99,0.99,0.99,0.99", in, output}, "Error: trim oversize"},
      {{"-outsize=100000,100000", in, output}, "Error: output image is too large"},
      {{"-gblur=99999", in, output}, "Error: blur kernel is larger than the detection image"},
      {{"-crop=0.999,0.999,0.999,0.999", in, output}, "Error: crop oversize"},
      // The encoder refuses the image: wider than JPEG allows.
      {{"-noperscrop", "-outsize=70000,2", in, output}, kWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-overwrite");
    ExpectUntouched(RunProgram(args), c.message, folder, output);
  }
  // Without -overwrite the existing file is refused before anything runs.
  ExpectUntouched(RunProgram({in, output}), "Error: could not overwrite image", folder, output);
  // -test runs everything and writes nothing, even over an existing file.
  const ProgramResult test_run = RunProgram({"-overwrite", "-test", in, output});
  EXPECT_EQ(Classify(test_run, output, false), Outcome::Worked);
  EXPECT_EQ(ReadFileBytes(output), old_);
  std::cout << "[ robust   ] failures before the write: " << cases_ + 1
            << " cases, old output byte-identical\n";
}

TEST_F(OutputFaults, AFileSizeLimitFailsTheWriteAndKeepsTheOldOutput) {
  const std::string folder = dir_ / "out";
  for (const std::string name :
       {"page.png", "page.jpg", "page.tga", "page.tif", "page.webp", "page.bmp"}) {
    SCOPED_TRACE(name);
    const std::string output = Existing(folder, name);
    RunOptions limited;
    limited.file_size_limit = 1000;  // bytes; every encoded page is larger
    ExpectUntouched(RunProgram({"-overwrite", "-noperscrop", dir_ / "in.png", output}, limited),
                    kWriteFailed, folder, output);
    ::unlink(output.c_str());
  }
  // A new output under the same limit: nothing at all is left behind.
  RunOptions limited;
  limited.file_size_limit = 1000;
  const ProgramResult run =
      RunProgram({"-noperscrop", dir_ / "in.png", folder + "/new.png"}, limited);
  EXPECT_EQ(Classify(run, folder + "/new.png"), Outcome::Refused);
  EXPECT_EQ(MessageOf(run), kWriteFailed);
  EXPECT_TRUE(Entries(folder).empty());
  std::cout << "[ robust   ] file-size limit: " << cases_ + 1
            << " cases, old output byte-identical\n";
}

TEST_F(OutputFaults, MissingReadOnlyAndDirectoryTargetsStopWithOneMessage) {
  const std::string in = dir_ / "in.png";
  // A folder that does not exist is not created.
  const ProgramResult missing = RunProgram({in, dir_ / "no/such/folder/page.png"});
  EXPECT_EQ(Classify(missing, dir_ / "no/such/folder/page.png"), Outcome::Refused);
  EXPECT_EQ(MessageOf(missing), kWriteFailed);
  EXPECT_FALSE(Entries(dir_.path()).count("no"));

  // A directory as the output: refused as existing, and with -overwrite
  // never replaced.
  const std::string target = dir_ / "out/page.png";
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  WriteFileBytes(target + "/inside", old_);
  const ProgramResult exists = RunProgram({in, target});
  EXPECT_EQ(Classify(exists, target, false), Outcome::Refused);
  EXPECT_EQ(MessageOf(exists), "Error: could not overwrite image");
  const ProgramResult over = RunProgram({"-overwrite", in, target});
  EXPECT_EQ(Classify(over, target, false), Outcome::Refused);
  EXPECT_EQ(MessageOf(over), kWriteFailed);
  EXPECT_EQ(Entries(target), std::set<std::string>{"inside"});
  EXPECT_EQ(Entries(dir_ / "out"), std::set<std::string>{"page.png"});

  // A folder without write permission (the superuser ignores permission
  // bits; the mounted read-only case below covers it).
  if (::geteuid() != 0) {
    const std::string folder = dir_ / "locked";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string output = Existing(folder, "page.png");
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ExpectUntouched(RunProgram({"-overwrite", in, output}), kWriteFailed, folder, output);
    ::chmod(folder.c_str(), 0755);
  }
}

// A small memory file system of our own: full after a few KB, and
// remountable read-only. Needs the right to mount (root in CI); skipped
// otherwise.
class SmallFileSystem : public OutputFaults {
 protected:
  void SetUp() override {
    OutputFaults::SetUp();
    mount_point_ = dir_ / "fs";
    ASSERT_EQ(::mkdir(mount_point_.c_str(), 0755), 0);
    if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=64k,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }
  std::string mount_point_;
  bool mounted_ = false;
};

TEST_F(SmallFileSystem, AFullDiskFailsTheWriteAndKeepsTheOldOutput) {
  // Noise does not compress: an uncompressed page of 320 x 240 needs 230 KB.
  cv::Mat noise(240, 320, CV_8UC3);
  cv::randu(noise, 0, 256);
  ASSERT_TRUE(cv::imwrite(dir_ / "noise.png", noise));
  for (const std::string name : {"page.png", "page.tga", "page.bmp"}) {
    SCOPED_TRACE(name);
    const std::string output = Existing(mount_point_, name);
    ExpectUntouched(
        RunProgram({"-overwrite", "-noperscrop", "-png=0", "-tga", dir_ / "noise.png", output}),
        kWriteFailed, mount_point_, output);
    ::unlink(output.c_str());
  }
  std::cout << "[ robust   ] full tmpfs: " << cases_ << " cases, old output byte-identical\n";
}

TEST_F(SmallFileSystem, AReadOnlyFolderFailsTheWriteAndKeepsTheOldOutput) {
  const std::string output = Existing(mount_point_, "page.png");
  ASSERT_EQ(::mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
  ExpectUntouched(RunProgram({"-overwrite", dir_ / "in.png", output}), kWriteFailed, mount_point_,
                  output);
}

// Escape or a closed window in show mode ends the run with status 1 and
// writes nothing, whichever viewer or panel is open.
TEST_F(OutputFaults, AnInteractiveAbortKeepsTheOldOutput) {
  using tuning::ScriptedLayer;
  const std::string output = Existing(dir_ / "out", "page.png");
  struct Case {
    std::vector<std::string> options;
    int accepted;  // windows accepted with Enter before the abort
    bool close;    // abort by closing the image window instead of Escape
  };
  const std::vector<Case> cases = {
      {{"-show"}, 0, false},                     // the input viewer
      {{"-show"}, 2, false},                     // the warped-page viewer
      {{"-show", "-canny=1"}, 1, false},         // the detection panel
      {{"-show", "-nlmeans=15,7,3"}, 3, false},  // the last panel, after the result viewers
      {{"-show", "-bin=128"}, 3, true},          // the threshold panel, window closed
      {{"-show", "-pos=0"}, 1, true},            // the corner panel, window closed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back() + " after " + std::to_string(c.accepted));
    ScriptedLayer windows;
    for (int k = 0; k < c.accepted; ++k) windows.Enter();
    if (c.close)
      windows.Close(tuning::kImageWindow);
    else
      windows.Escape();
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), {"rectilux", "-overwrite"});
    args.push_back(dir_ / "in.png");
    args.push_back(output);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    BufferSink out;
    int status = 0;
    std::string text = "no failure";
    try {
      app::Execute(static_cast<int>(argv.size()), argv.data(), out, &windows);
    } catch (const Failure& failure) {
      status = failure.status();
      text = failure.text();
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text, "");  // an abort prints nothing of its own
    EXPECT_EQ(ReadFileBytes(output), old_);
    EXPECT_EQ(Entries(dir_ / "out"), std::set<std::string>{"page.png"});
    ++cases_;
  }
  std::cout << "[ robust   ] show-mode aborts: " << cases_ << " cases, old output byte-identical\n";
}

}  // namespace
}  // namespace rectilux::testing
