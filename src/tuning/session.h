// Show-mode state for one run, built from -show, -show_win, -show_n and
// -dline after the option checks.
#pragma once

#include "cli/settings.h"
#include "common/text_sink.h"
#include "tuning/window_layer.h"

namespace rectilux::tuning {

struct TuningSession {
  WindowLayer* windows = nullptr;  // the window system (not owned)
  TextSink* out = nullptr;         // standard output for echo lines (not owned)
  bool show = false;
  Placement placement = Placement::None;  // reset to None once applied
  int x = 0, y = 0;                       // frame position of the image window
  int width = 0, height = 0;              // image area size
  // -show_win not given: a new image window is sized for its image and the
  // parameter window is placed beside it (tuning/arrange.h).
  bool arrange = false;
  int overlay_thickness = 0;       // T1; 0 = automatic (fixed at detection)
  int corner_thickness = 0;        // T2; 0 = automatic (fixed at the corner panel)
  int pick_distance = 25;          // added to T2 for grabbing a corner, pixels
  decltype(Settings::show_n) off;  // panels and viewers left out
};

TuningSession MakeSession(const Settings& settings, WindowLayer* windows, TextSink* out);

}  // namespace rectilux::tuning
