// Where show mode puts its two windows when -show_win does not say: the
// image window at the image's own size, scaled down to fit the screen, and
// the parameter window beside it, never on top of it. Plain geometry on
// screen rectangles (frames include the window decorations), so that the
// rules can be checked without a display.
#pragma once

#include <opencv2/core.hpp>

namespace rectilux::tuning {

// Gap between two windows placed side by side, pixels.
constexpr int kWindowGap = 8;

// Size of the image area for an image of `image` pixels: the image's own
// size, scaled down (aspect kept, never up) so that the window frame (the
// image area plus `extra`, the decorations and bars around it) fits 90 % of
// the work area `screen`, and so that `room` more pixels of width (a window
// to be placed beside it, gap included) still fit on the screen. At least
// 1 x 1.
cv::Size FitImageArea(cv::Size image, const cv::Rect& screen, cv::Size extra, int room);

// Top-left corner for a window frame of `size` beside the frame `anchor`:
// right of it when it fits on the work area `screen` there, else left of it
// when it fits there, else right of it all the same (it may then leave the
// screen but never covers the anchor). Top edges aligned, moved up when the
// frame would leave the bottom of the screen.
cv::Point BesidePosition(const cv::Rect& anchor, cv::Size size, const cv::Rect& screen);

}  // namespace rectilux::tuning
