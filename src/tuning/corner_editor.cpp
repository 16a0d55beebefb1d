/*
 * Turns mouse events and key codes into changes to four corners, the mark and the drag state.
 * OnMouse starts and follows a drag but only flags its end; NeedsRedraw, called after a poll,
 * consumes that flag and drops the dragged corner. Keys act on the marked corner, which a drag
 * also sets.
 */
#include "tuning/corner_editor.h"

#include <algorithm>
#include <cmath>

#include <opencv2/highgui.hpp>

#include "tuning/window_layer.h"

namespace rectilux::tuning {

// Needs dragged to be 0 to 3, so callers set or test it first.
void CornerEditor::Store(int x, int y, bool ctrl) {
  if (!ctrl) {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
  }
  corners[dragged] = cv::Point2d(x, y);
  marked = dragged + 1;
}

int CornerEditor::Quadrant(int x, int y) const {
  // A width of 100 gives hw = 49: columns 0 to 49 are left, 50 to 99 right.
  const int hw = (width - 1) / 2;
  const int hh = (height - 1) / 2;
  const bool left = 0 <= x && x <= hw;
  const bool right = hw < x && x < width;
  const bool top = 0 <= y && y <= hh;
  const bool bottom = hh < y && y < height;
  if (left && top) return 1;
  if (right && top) return 2;
  if (left && bottom) return 3;
  if (right && bottom) return 4;
  return marked;
}

void CornerEditor::OnMouse(int event, int x, int y, int flags) {
  const bool alt = (flags & cv::EVENT_FLAG_ALTKEY) != 0;
  const bool ctrl = (flags & cv::EVENT_FLAG_CTRLKEY) != 0;
  if (event == cv::EVENT_LBUTTONDOWN) {
    dragged = -1;
    // Moved before the search, the marked corner is at distance 0 and gets grabbed, unless an
    // earlier corner also rounds to 0.
    if (alt && marked != 0) corners[marked - 1] = cv::Point2d(x, y);
    // Nearest corner by distance rounded to whole pixels; on equal
    // distances the earlier corner wins.
    int nearest = -1;
    double best = 0;
    for (int i = 0; i < 4; ++i) {
      const double d = std::nearbyint(std::hypot(corners[i].x - x, corners[i].y - y));
      if (!std::isnan(d) && (nearest < 0 || d < best)) {
        nearest = i;
        best = d;
      }
    }
    if (nearest >= 0 && best <= grab) {
      dragged = nearest;
      Store(x, y, ctrl);
    }
  } else if (event == cv::EVENT_RBUTTONDOWN) {
    const int q = Quadrant(x, y);
    if (alt) {
      if (q != 0) {
        dragged = q - 1;
        Store(x, y, ctrl);
      }
    } else {
      marked = ctrl ? 0 : q;
      if (dragged >= 0) Store(x, y, ctrl);
    }
  } else if (dragged >= 0) {
    // Runs for the button release too, so the corner ends where the pointer was let go.
    Store(x, y, ctrl);
  }
  // A right release counts even without a drag, so that a changed mark gets its redraw.
  if ((event == cv::EVENT_LBUTTONUP && dragged >= 0) || event == cv::EVENT_RBUTTONUP) {
    released = true;
  }
}

CornerEditor::KeyUse CornerEditor::OnKey(int key) {
  switch (key) {
    case 'A':
    case 'a':
      marked = 1;
      return KeyUse::kChanged;
    case 'S':
    case 's':
      marked = 2;
      return KeyUse::kChanged;
    case 'Z':
    case 'z':
      marked = 3;
      return KeyUse::kChanged;
    case 'X':
    case 'x':
      marked = 4;
      return KeyUse::kChanged;
    case 'C':
    case 'c':
      marked = 0;
      return KeyUse::kChanged;
    default:
      break;
  }
  if (key != kKeyUp && key != kKeyDown && key != kKeyLeft && key != kKeyRight)
    return KeyUse::kNotMine;
  if (marked == 0) return KeyUse::kIgnored;
  // A reference, so the arrows edit the stored corner directly; nothing clamps it to the image
  // here.
  cv::Point2d& c = corners[marked - 1];
  if (key == kKeyUp) c.y -= 1;
  if (key == kKeyDown) c.y += 1;
  if (key == kKeyLeft) c.x -= 1;
  if (key == kKeyRight) c.x += 1;
  return KeyUse::kChanged;
}

bool CornerEditor::NeedsRedraw() {
  if (released) {
    // Cleared here so that a press and release within one poll still yield one redraw.
    released = false;
    dragged = -1;
    return true;
  }
  // While a corner is dragged every poll redraws, so it follows the pointer.
  return dragged >= 0;
}

}  // namespace rectilux::tuning
