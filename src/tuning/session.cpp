/*
 * Copies the show options into a new TuningSession, which borrows the window layer and the sink,
 * so both must outlive it.
 */
#include "tuning/session.h"

namespace rectilux::tuning {

TuningSession MakeSession(const Settings& settings, WindowLayer* windows, TextSink* out) {
  TuningSession s;
  s.windows = windows;
  s.out = out;
  s.show = settings.show.on;
  s.placement = settings.show_win.geometry;
  s.x = settings.show_win.x;
  s.y = settings.show_win.y;
  s.width = settings.show_win.w;
  s.height = settings.show_win.h;
  // Stored now because ResultViewer later resets `placement` to None, which would then look like
  // no placement given.
  s.arrange = settings.show_win.geometry == Placement::None;
  s.overlay_thickness = settings.dline.thickness;
  s.corner_thickness = settings.dline.corner_thickness;
  s.pick_distance = settings.dline.pick_radius;
  s.off = settings.show_n;
  return s;
}

}  // namespace rectilux::tuning
