// The check-and-fix window of `rectilux-scan --review`: one photo at a time
// with the page outline found on it, fitted to the screen. The corners are
// edited as in the corner panel of `rectilux` (drag with the mouse, mark
// with the right button or A S Z X, nudge with the arrow keys); Enter
// accepts the page, R turns the result a quarter clockwise, Backspace skips
// the photo, and Escape (or closing the window) stops the whole run. A short
// legend below the photo gives these keys.
#pragma once

#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "common/geometry.h"
#include "tuning/window_layer.h"

namespace rectilux::tuning {

inline const char* const kReviewWindow = "Review - rectilux-scan";

struct ReviewOptions {
  // Screen size in pixels; empty: the window layer's, and 1280 x 1024 when
  // it cannot tell.
  cv::Size screen;
  // Shown first in the legend, such as "2/5 receipt.jpg".
  std::string caption;
  // Added to the outline thickness for grabbing a corner, display pixels.
  int pick_distance = 25;
};

struct ReviewOutcome {
  enum class Action {
    kAccept,  // write the page with `corners` and `turn`
    kSkip,    // leave this photo out
    kStop,    // write nothing at all
  };
  Action action = Action::kStop;
  Corners corners{};  // photo pixels: top-left, top-right, bottom-left, bottom-right
  int turn = 0;       // 0, 90, 180 or 270: clockwise turn of the straightened page
};

// Shows `photo` (8-bit, 1, 3 or 4 channels) with the outline `corners`
// (photo pixels; none: the photo's own four corners, for the user to place)
// and the result's top side for `turn` (any multiple of 90), and waits for
// the user's decision. An outline that reaches the photo's edges or runs
// beyond them is shown with the photo inside a grey room, where its corners
// outside the photo can be seen and moved. Corners the user did not move
// come back exactly as given. The window stays open after an accept or a skip, so that the next
// page reuses it; CloseReview closes it. Throws std::invalid_argument for an
// empty photo.
ReviewOutcome ReviewPage(WindowLayer& layer, const cv::Mat& photo, std::optional<Corners> corners,
                         int turn, const ReviewOptions& options);

// Closes the review window (after the last page).
void CloseReview(WindowLayer& layer);

// Size of the photo's picture in the window: the photo scaled, keeping its
// aspect, so that picture and legend fit 90 % of `screen`, but never less
// than 800 pixels on its long side.
cv::Size ReviewPictureSize(cv::Size photo, cv::Size screen);

// The two corners (indices into Corners) joined by the side of the photo's
// page that becomes the top of the result after `turn`, in reading order.
std::array<int, 2> TopSide(int turn);

}  // namespace rectilux::tuning
