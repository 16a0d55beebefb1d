// Whether a stage may overwrite its working image in place.
#pragma once

#include <opencv2/core.hpp>

namespace rectilux::tone::detail {

// True when no other matrix shares `m`'s pixel buffer (the batch run's
// working image after the warp): a stage whose blend would return its
// processed image can then write the result over its input, sparing a
// full-size buffer and its first-touch page faults. The samples are the
// same either way.
inline bool SoleOwner(const cv::Mat& m) {
  return m.u != nullptr && m.u->refcount == 1 && m.u->urefcount == 0;
}

}  // namespace rectilux::tone::detail
