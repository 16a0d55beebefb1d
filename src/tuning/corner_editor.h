// Editing four page corners with the mouse and the keyboard, as the corner
// panel of `rectilux` and the review window of `rectilux-scan` both do:
// the left button grabs the nearest corner within the grab distance and
// drags it; the right button marks the corner of the pointer's quadrant
// (with Alt it also moves that corner there, with Ctrl it clears the mark);
// A S Z X mark the top-left, top-right, bottom-left, bottom-right corner,
// C clears the mark; the arrow keys move the marked corner by one pixel.
// Coordinates are those of the image the mouse events arrive in.
#pragma once

#include "common/geometry.h"

namespace rectilux::tuning {

struct CornerEditor {
  Corners corners;
  int dragged = -1;       // index 0..3 of the corner being dragged, -1 none
  int marked = 0;         // 1..4 (top-left .. bottom-right), 0 none
  bool released = false;  // a drag ended; the owner clears it and redraws
  int width = 0;          // image the pointer moves on, pixels
  int height = 0;
  double grab = 0;  // grab distance, whole pixels

  // Sets the dragged corner to the pointer (held inside the image unless
  // Ctrl is down) and marks it.
  void Store(int x, int y, bool ctrl);

  // Quadrant 1..4 of the pointer (left/right split at (W-1)/2, top/bottom at
  // (H-1)/2, integer division); outside the image the current mark.
  int Quadrant(int x, int y) const;

  // One mouse event (cv::EVENT_* and cv::EVENT_FLAG_* values).
  void OnMouse(int event, int x, int y, int flags);

  // What a key did to the corners.
  enum class KeyUse {
    kNotMine,  // not an editing key
    kIgnored,  // an arrow with no corner marked
    kChanged,  // the mark or a corner changed
  };
  KeyUse OnKey(int key);

  // After a poll: true when the owner should redraw (a drag is under way or
  // has just ended); ends a finished drag.
  bool NeedsRedraw();
};

}  // namespace rectilux::tuning
