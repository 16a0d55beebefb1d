// Silences the process's standard error stream for the lifetime of the
// object. The image libraries under OpenCV (libpng, libjpeg, libtiff) and
// OpenCV's own logging print warnings about damaged files straight to file
// descriptor 2; the program reports its own single failure line instead.
#pragma once

namespace rectilux::imageio::detail {

class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace rectilux::imageio::detail
