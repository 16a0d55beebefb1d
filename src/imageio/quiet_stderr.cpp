#include "imageio/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>

namespace rectilux::imageio::detail {
namespace {

// Descriptor 2 belongs to the whole process, so threads that read images at
// once share one silence: the first object in points descriptor 2 at
// /dev/null, the last one out puts the saved stream back. (Each object
// swapping on its own would let a late one restore /dev/null for good.)
std::mutex quiet_mutex;
int quiet_count = 0;
int saved_stderr = -1;

}  // namespace

QuietStderr::QuietStderr() {
  const std::lock_guard<std::mutex> lock(quiet_mutex);
  if (quiet_count++ > 0) return;
  std::cerr.flush();
  std::fflush(stderr);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  saved_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_stderr >= 0 && ::dup2(null_fd, STDERR_FILENO) < 0) {
    ::close(saved_stderr);
    saved_stderr = -1;
  }
  ::close(null_fd);
}

QuietStderr::~QuietStderr() {
  const std::lock_guard<std::mutex> lock(quiet_mutex);
  if (--quiet_count > 0 || saved_stderr < 0) return;
  std::cerr.flush();
  std::fflush(stderr);
  ::dup2(saved_stderr, STDERR_FILENO);
  ::close(saved_stderr);
  saved_stderr = -1;
}

}  // namespace rectilux::imageio::detail
