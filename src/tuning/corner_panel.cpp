// Corner editing panel: the four page corners are dragged with the mouse on
// the full working image or moved pixel by pixel with the arrow keys; the
// parameter window shows the corner legend instead of sliders.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <opencv2/highgui.hpp>

#include "tuning/overlay.h"
#include "tuning/panel_loop.h"
#include "tuning/panels.h"

namespace rectilux::tuning {
namespace {

struct CornerState {
  Corners corners;
  int dragged = -1;       // index 0..3 of the corner being dragged, -1 none
  int marked = 0;         // 1..4 (top-left .. bottom-right), 0 none
  bool released = false;  // a drag ended; the loop ends it and redraws
  int width = 0;          // working image, pixels
  int height = 0;
  double grab = 0;  // grab distance, whole pixels

  // Sets the dragged corner to the pointer (held inside the image unless
  // Ctrl is down) and marks it.
  void Store(int x, int y, bool ctrl) {
    if (!ctrl) {
      x = std::clamp(x, 0, width - 1);
      y = std::clamp(y, 0, height - 1);
    }
    corners[dragged] = cv::Point2d(x, y);
    marked = dragged + 1;
  }

  // Quadrant 1..4 of the pointer (left/right split at (W-1)/2, top/bottom at
  // (H-1)/2, integer division); outside the image the current mark.
  int Quadrant(int x, int y) const {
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

  void OnMouse(int event, int x, int y, int flags) {
    const bool alt = (flags & cv::EVENT_FLAG_ALTKEY) != 0;
    const bool ctrl = (flags & cv::EVENT_FLAG_CTRLKEY) != 0;
    if (event == cv::EVENT_LBUTTONDOWN) {
      dragged = -1;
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
      Store(x, y, ctrl);
    }
    if ((event == cv::EVENT_LBUTTONUP && dragged >= 0) || event == cv::EVENT_RBUTTONUP) {
      released = true;
    }
  }

  KeyAction OnKey(int key) {
    switch (key) {
      case 'A': case 'a': marked = 1; return KeyAction::Recompute;
      case 'S': case 's': marked = 2; return KeyAction::Recompute;
      case 'Z': case 'z': marked = 3; return KeyAction::Recompute;
      case 'X': case 'x': marked = 4; return KeyAction::Recompute;
      case 'C': case 'c': marked = 0; return KeyAction::Recompute;
      default: break;
    }
    if (!IsArrowKey(key)) return KeyAction::Default;
    if (marked == 0) return KeyAction::Ignore;
    cv::Point2d& c = corners[marked - 1];
    if (key == kKeyUp) c.y -= 1;
    if (key == kKeyDown) c.y += 1;
    if (key == kKeyLeft) c.x -= 1;
    if (key == kKeyRight) c.x += 1;
    return KeyAction::Recompute;
  }
};

}  // namespace

Corners CornerPanel(TuningSession& session, const cv::Mat& working, const Corners& corners) {
  const int width = working.cols;
  const int height = working.rows;
  if (session.corner_thickness == 0) session.corner_thickness = AutoCornerThickness(width);
  const int thickness = session.corner_thickness;
  const double reach = std::sqrt(static_cast<double>(width) * width +
                                 static_cast<double>(height) * height);

  auto state = std::make_shared<CornerState>();
  state->corners = corners;
  state->width = width;
  state->height = height;
  state->grab = static_cast<double>(static_cast<std::int64_t>(session.pick_distance) +
                                    thickness);

  PanelSetup panel;
  panel.param_image = cv::Mat(500, 500, CV_8UC1, cv::Scalar(0));
  panel.recompute = [state, &working, thickness, reach](PanelPass& pass) -> cv::Mat {
    cv::Mat display = working.clone();
    OutlineFigure(display, state->corners, thickness, reach);
    pass.SetParamImage(CornerLegend(state->corners, state->marked));
    return display;
  };
  panel.mouse = [state](int event, int x, int y, int flags) {
    state->OnMouse(event, x, y, flags);
  };
  panel.after_poll = [state]() {
    if (state->released) {
      state->released = false;
      state->dragged = -1;
      return true;
    }
    // While a corner is dragged every poll redraws, so it follows the pointer.
    return state->dragged >= 0;
  };
  panel.on_key = [state](int key) { return state->OnKey(key); };

  RunPanel(session, panel);
  return state->corners;
}

}  // namespace rectilux::tuning
