// The stderr silence of the image readers when threads read images at once:
// objects whose lives overlap without nesting must leave the stream working.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "imageio/quiet_stderr.h"
#include "support/fixtures.h"

namespace rectilux::testing {
namespace {

using imageio::detail::QuietStderr;

// Runs `body` with descriptor 2 pointed at a file; returns what reached it.
template <class Body>
std::string CaptureFd2(const TempDir& dir, Body body) {
  const std::string path = dir / "fd2.txt";
  std::fflush(stderr);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  body();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Say(const char* text) {
  (void)!::write(STDERR_FILENO, text, std::char_traits<char>::length(text));
}

TEST(QuietStderr, OverlappingSilencesEndWithTheLast) {
  TempDir dir;
  const std::string got = CaptureFd2(dir, [] {
    Say("a");
    auto first = std::make_unique<QuietStderr>();
    Say("-");
    auto second = std::make_unique<QuietStderr>();
    first.reset();  // the first ends while the second still runs
    Say("-");
    second.reset();
    Say("b");
    {
      const QuietStderr nested;
      Say("-");
    }
    Say("c");
  });
  EXPECT_EQ(got, "abc");
}

}  // namespace
}  // namespace rectilux::testing
