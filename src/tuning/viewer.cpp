/*
 * Shows the result image and blocks until an accept key destroys the window, or until Escape or a
 * closed window ends the wait with Failure::Abort.
 */
#include <stdexcept>

#include "common/failure.h"
#include "tuning/panel_loop.h"
#include "tuning/panels.h"

namespace rectilux::tuning {

void ResultViewer(TuningSession& session, const cv::Mat& image) {
  if (!session.windows) throw std::logic_error("tuning session without a window layer");
  WindowLayer& win = *session.windows;
  // Asked before CreateWindow, after which the window exists in any case; one that was already
  // open is not fitted again.
  const bool fit = session.arrange && !win.WindowExists(kImageWindow);
  win.CreateWindow(kImageWindow);
  // The -show_win placement is applied once per run, by the first viewer.
  const Placement placement = session.placement;
  if (placement == Placement::Move || placement == Placement::MoveAndResize)
    win.MoveWindow(kImageWindow, session.x, session.y);
  if (placement == Placement::Resize || placement == Placement::MoveAndResize)
    win.ResizeWindow(kImageWindow, session.width, session.height);
  session.placement = Placement::None;
  win.ShowImage(kImageWindow, image);
  if (fit) win.FitWindow(kImageWindow, image.size(), "");

  int key = kKeyNone;
  for (;;) {
    // Judges the previous pass's key and any close during its poll. An accept key returns earlier,
    // so it wins over a close in the same poll.
    if (!win.WindowExists(kImageWindow) || key == kKeyEscape) throw Failure::Abort();
    key = win.PollKey(1);
    if (IsAcceptKey(key)) {
      win.DestroyWindow(kImageWindow);
      return;
    }
  }
}

void CloseAllWindows(TuningSession& session) {
  if (session.windows) session.windows->DestroyAllWindows();
}

}  // namespace rectilux::tuning
