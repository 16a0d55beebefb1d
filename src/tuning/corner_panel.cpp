// Corner editing panel: the four page corners are dragged with the mouse on
// the full working image or moved pixel by pixel with the arrow keys; the
// parameter window shows the corner legend instead of sliders.
#include <cmath>
#include <cstdint>
#include <memory>

#include "tuning/corner_editor.h"
#include "tuning/overlay.h"
#include "tuning/panel_loop.h"
#include "tuning/panels.h"

namespace rectilux::tuning {

Corners CornerPanel(TuningSession& session, const cv::Mat& working, const Corners& corners) {
  const int width = working.cols;
  const int height = working.rows;
  if (session.corner_thickness == 0) session.corner_thickness = AutoCornerThickness(width);
  const int thickness = session.corner_thickness;
  const double reach =
      std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);

  auto state = std::make_shared<CornerEditor>();
  state->corners = corners;
  state->width = width;
  state->height = height;
  state->grab = static_cast<double>(static_cast<std::int64_t>(session.pick_distance) + thickness);

  PanelSetup panel;
  panel.param_image = cv::Mat(500, 500, CV_8UC1, cv::Scalar(0));
  panel.recompute = [state, &working, thickness, reach](PanelPass& pass) -> cv::Mat {
    cv::Mat display = working.clone();
    OutlineFigure(display, state->corners, thickness, reach);
    pass.SetParamImage(CornerLegend(state->corners, state->marked));
    return display;
  };
  panel.mouse = [state](int event, int x, int y, int flags) { state->OnMouse(event, x, y, flags); };
  panel.after_poll = [state]() { return state->NeedsRedraw(); };
  panel.on_key = [state](int key) {
    switch (state->OnKey(key)) {
      case CornerEditor::KeyUse::kChanged:
        return KeyAction::Recompute;
      case CornerEditor::KeyUse::kIgnored:
        return KeyAction::Ignore;
      case CornerEditor::KeyUse::kNotMine:
        break;
    }
    return KeyAction::Default;
  };

  RunPanel(session, panel);
  return state->corners;
}

}  // namespace rectilux::tuning
