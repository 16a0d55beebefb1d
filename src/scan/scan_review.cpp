/*
 * Connects the scan run to the review window and translates the user's action into a ReviewChoice.
 * The window works on corners from before the turn, while a ScannedPage holds them after it, so
 * they are turned back on the way in. The corners and turn that come out can go straight to
 * ScanWithCorners.
 */
#include "scan/scan_review.h"

#include <optional>

#include "common/failure.h"
#include "tuning/highgui_layer.h"
#include "tuning/review_window.h"

namespace rectilux::scan {

std::unique_ptr<tuning::WindowLayer> OpenReviewWindows() {
  try {
    return tuning::MakeHighguiLayer();
  } catch (const Failure& f) {
    std::string reason = f.text();
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    // Drops the 7-character prefix, so that "Error: " does not land in the middle of the new
    // message.
    if (reason.rfind("Error: ", 0) == 0) reason = reason.substr(7);
    throw Failure::Error("--review needs a display: " + reason);
  }
}

ReviewResult ReviewScannedPage(tuning::WindowLayer& windows, const cv::Mat& photo,
                               const ScannedPage& page, bool page_found,
                               const std::string& caption) {
  // The page keeps the corners of its turned result; the window edits those
  // of the straightened page before the turn.
  const int turn = ((page.turn % 360) + 360) % 360;
  const Corners before = TurnCorners(page.corners, (360 - turn) % 360);
  tuning::ReviewOptions options;
  options.caption = caption;
  const tuning::ReviewOutcome outcome = tuning::ReviewPage(
      windows, photo, page_found ? std::optional<Corners>(before) : std::nullopt, turn, options);

  ReviewResult result;
  result.corners = outcome.corners;
  result.turn = outcome.turn;
  switch (outcome.action) {
    case tuning::ReviewOutcome::Action::kStop:
      result.choice = ReviewChoice::kStop;
      break;
    case tuning::ReviewOutcome::Action::kSkip:
      result.choice = ReviewChoice::kSkip;
      break;
    case tuning::ReviewOutcome::Action::kAccept: {
      // Without a page found, the page was made from the photo's corners.
      const Corners made = page_found ? before : ImageCorners(photo.cols, photo.rows);
      // Exact comparison works because TurnCorners only reorders the points and never recomputes
      // them, so untouched corners come back equal.
      result.moved = outcome.corners != made;
      // A page made with turn 90 and accepted at 180 with its corners untouched gives kRedo with
      // `moved` false.
      const bool same = !result.moved && outcome.turn == turn;
      result.choice = same ? ReviewChoice::kKeep : ReviewChoice::kRedo;
      break;
    }
  }
  return result;
}

void CloseReviewWindows(tuning::WindowLayer& windows) { tuning::CloseReview(windows); }

}  // namespace rectilux::scan
