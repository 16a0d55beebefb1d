// rectilux-scan --review: each finished page is shown on its photo in the
// review window (tuning/review_window.h) before anything is written, and
// the user's decision says whether the page is kept, made again from
// edited corners or turn, left out, or the whole run stopped.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "common/geometry.h"
#include "scan/scan_page.h"
#include "tuning/window_layer.h"

namespace rectilux::scan {

// The real window system for --review. Throws Failure::Error (the text
// names --review and the reason, such as a missing display).
std::unique_ptr<tuning::WindowLayer> OpenReviewWindows();

enum class ReviewChoice {
  kKeep,  // accepted as it is: write the page already made
  kRedo,  // accepted with other corners or another turn: make the page again
  kSkip,  // leave the photo out
  kStop,  // write nothing at all
};

struct ReviewResult {
  ReviewChoice choice = ReviewChoice::kStop;
  Corners corners{};   // kRedo: the page's corners before the turn, photo pixels
  int turn = 0;        // kRedo: the clockwise turn
  bool moved = false;  // kRedo: the corners were moved, not only the turn changed
};

// Shows `page` (made from `photo`) for review. `page_found` false: no page
// was found and the page is the whole photo; the window starts from the
// photo's own corners for the user to place. `caption` leads the legend.
ReviewResult ReviewScannedPage(tuning::WindowLayer& windows, const cv::Mat& photo,
                               const ScannedPage& page, bool page_found,
                               const std::string& caption);

// Closes the review window after the last page.
void CloseReviewWindows(tuning::WindowLayer& windows);

}  // namespace rectilux::scan
