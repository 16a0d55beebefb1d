// Replays the fuzz targets' committed corpus and every input a fuzzing run
// ever found (tests/fuzz/regressions/<target>/) through the same functions,
// in the ordinary build: the command-line phase ends in a Settings record
// or a Failure, reading ends in an 8-bit BGR image or the read failure.
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "common/failure.h"
#include "imageio/image_io.h"
#include "support/fixtures.h"

namespace rectilux::testing {
namespace {

// Every file of tests/fuzz/<kind>/<target>/ for both kinds.
std::vector<std::string> Inputs(const std::string& target) {
  std::vector<std::string> paths;
  for (const std::string kind : {"corpus", "regressions"}) {
    const std::string folder =
        std::string(RECTILUX_SOURCE_DIR) + "/tests/fuzz/" + kind + "/" + target;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') paths.push_back(folder + "/" + e->d_name);
      }
      ::closedir(d);
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(FuzzCorpus, CommandLinesEndInSettingsOrOneFailure) {
  const std::vector<std::string> inputs = Inputs("fuzz_cli");
  ASSERT_FALSE(inputs.empty());
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    const Bytes bytes = ReadFileBytes(path);
    // Arguments separated by NUL bytes, as the fuzz target splits them.
    std::vector<std::string> args = {"rectilux"};
    std::string current;
    for (const std::uint8_t b : bytes) {
      if (b == 0) {
        args.push_back(current);
        current.clear();
      } else {
        current.push_back(static_cast<char>(b));
      }
    }
    if (!current.empty()) args.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    try {
      const Settings settings = cli::ParseCommandLine(static_cast<int>(args.size()), argv.data());
      EXPECT_FALSE(settings.input_path.empty());
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status(), 1);
      ASSERT_FALSE(failure.text().empty());
      EXPECT_EQ(failure.text().back(), '\n');
    }
  }
}

TEST(FuzzCorpus, ImageFilesReadOrFailWithTheReadMessage) {
  TempDir dir;
  int read = 0, files = 0;
  for (const auto& [target, name] :
       {std::pair<std::string, std::string>{"fuzz_read_stb", "input.tga"},
        {"fuzz_read_opencv", "input"}}) {
    const std::vector<std::string> inputs = Inputs(target);
    ASSERT_FALSE(inputs.empty()) << target;
    for (const std::string& path : inputs) {
      SCOPED_TRACE(path);
      WriteFileBytes(dir / name, ReadFileBytes(path));  // the extension picks the route
      ++files;
      try {
        const cv::Mat image = imageio::ReadImage(dir / name);
        EXPECT_EQ(image.type(), CV_8UC3);
        EXPECT_FALSE(image.empty());
        ++read;
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(), "Error: failed to read image file\n");
      }
    }
  }
  // The committed corpus is made of valid files: most of them read.
  EXPECT_GE(read, files / 2);
}

}  // namespace
}  // namespace rectilux::testing
