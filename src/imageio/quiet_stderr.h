// Silences the process's standard error stream for the lifetime of the
// object. The image libraries under OpenCV (libpng, libjpeg, libtiff) and
// OpenCV's own logging print warnings about damaged files straight to file
// descriptor 2; the program reports its own single failure line instead.
// Objects alive at the same time (threads reading images at once) share one
// silence, which ends when the last of them goes.
#pragma once

namespace rectilux::imageio::detail {

class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
};

}  // namespace rectilux::imageio::detail
