// Detection panels: the edge-map panel (processing width, blur, Canny
// setting, Hough threshold), the line classification panel, the outline
// panel and the outline viewer. Each draws its overlay on a display copy;
// the detection image itself is never drawn on.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "common/failure.h"
#include "tuning/overlay.h"
#include "tuning/panel_loop.h"
#include "tuning/panels.h"

namespace rectilux::tuning {
namespace {

// Largest explicit Canny threshold that a slider holds as it stands.
constexpr double kSliderLimit = 1.0e9;

bool IsWhole(double v) { return std::isfinite(v) && v == std::floor(v); }

bool FitsSlider(double v) { return IsWhole(v) && v >= 0 && v <= kSliderLimit; }

// Slider start for a threshold that is not a whole number: the nearest
// whole number, held inside the slider's range.
int NearestSliderValue(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  return static_cast<int>(std::lround(std::min(v, kSliderLimit)));
}

// A slider maximum from -option: the table's maximum of the field when not
// given (negative), raised to the current value when smaller.
int SliderMax(int given_max, const char* option, const char* field, int value) {
  const int max = given_max < 0 ? cli::Field(option, field).slider_max : given_max;
  return std::max(max, value);
}

int Overlay(TuningSession& session, int processing_width) {
  if (session.overlay_thickness <= 0) FixOverlayThickness(session, processing_width);
  return session.overlay_thickness;
}

}  // namespace

void FixOverlayThickness(TuningSession& session, int processing_width) {
  if (session.overlay_thickness == 0) {
    session.overlay_thickness = AutoOverlayThickness(processing_width);
  }
}

// ---- Detection panel ---------------------------------------------------------

detect::Detection DetectionPanel(TuningSession& session, const cv::Mat& working,
                                 Settings& settings) {
  // The state of the stage as of the last pass.
  struct State {
    int width = 0;  // processing width P
    int g = 0;      // blur kernel
    double first = 1, second = -1;
    int line = 100;
    bool t1_exact = false;  // explicit t1 not yet taken from its slider
    bool t2_exact = false;
    detect::DetectionFrame frame;
    cv::Mat edges;
    std::vector<cv::Vec4i> segments;
    bool prepared = false;
  };
  auto state = std::make_shared<State>();
  State& st = *state;

  // The first preparation settles P (0 = the image's own width) and T1.
  st.frame = detect::PrepareDetection(working, settings.procw.width);
  FixOverlayThickness(session, st.frame.P);
  st.width = st.frame.P;
  st.g = settings.gblur.size;
  st.first = settings.canny.first;
  st.second = settings.canny.second;
  st.line = settings.line.threshold;

  const bool method_mode = st.second < 0;
  const bool whole = !method_mode && FitsSlider(st.first) && FitsSlider(st.second);
  // Explicit thresholds that are not whole numbers still get the two
  // threshold sliders (at the nearest whole numbers); the exact values stay
  // applied until the user moves the slider of that threshold.
  const bool thresholds = !method_mode;
  st.t1_exact = thresholds && !whole;
  st.t2_exact = thresholds && !whole;

  PanelSetup panel;
  panel.sliders.push_back(OptionSlider(
      "procw", "width", st.width, SliderMax(settings.procw.width_max, "procw", "width", st.width)));
  panel.sliders.push_back(OptionSlider("gblur", "size", st.g,
                                       SliderMax(settings.gblur.size_max, "gblur", "size", st.g)));
  if (thresholds) {
    const int t1 = NearestSliderValue(st.first);
    const int t2 = NearestSliderValue(st.second);
    const int max = SliderMax(settings.canny.threshold_max, "canny", "t1", std::max(t1, t2));
    panel.sliders.push_back(OptionSlider("canny", "t1", t1, max));
    panel.sliders.push_back(OptionSlider("canny", "t2", t2, max));
  } else {
    const int method = st.first >= 0 && st.first <= 8 ? static_cast<int>(st.first) : 1;
    panel.sliders.push_back(OptionSlider("canny", "method", method));
  }
  panel.sliders.push_back(
      OptionSlider("line", "threshold", st.line,
                   SliderMax(settings.line.threshold_max, "line", "threshold", st.line)));

  const int thickness = session.overlay_thickness;
  panel.recompute = [state, &working, thresholds, thickness](PanelPass& pass) -> cv::Mat {
    State& st = *state;
    // Slider corrections, before anything is computed.
    if (pass.Get("Proc_W") < 5) pass.Set("Proc_W", 5);
    const int g = pass.Get("G_Blur");
    if (g != 0 && g % 2 == 0) {
      const int last = pass.Applied("G_Blur");
      if (g > last)
        pass.Set("G_Blur", g + 1);
      else if (g < last)
        pass.Set("G_Blur", g - 1);
    }
    if (!thresholds && pass.Get("Canny_M") == 0) pass.Set("Canny_M", 1);
    if (pass.Get("Line_T") == 0) pass.Set("Line_T", 1);

    // The earliest step that a changed value affects.
    bool edges = !st.prepared;
    bool lines = !st.prepared;
    const int width = pass.Get("Proc_W");
    if (width != st.width) {
      // A width that leaves no row on this image is not taken: the slider
      // returns to the width in use and nothing is recomputed for it.
      try {
        st.frame = detect::PrepareDetection(working, width);
        st.width = width;
        edges = lines = true;
      } catch (const Failure&) {
        pass.Set("Proc_W", st.width);
      }
    }
    if (pass.Get("G_Blur") != st.g) {
      st.g = pass.Get("G_Blur");
      edges = lines = true;
    }
    if (thresholds) {
      if (pass.Changed("Canny_T1")) st.t1_exact = false;
      if (pass.Changed("Canny_T2")) st.t2_exact = false;
      const double t1 = st.t1_exact ? st.first : pass.Get("Canny_T1");
      const double t2 = st.t2_exact ? st.second : pass.Get("Canny_T2");
      if (t1 != st.first || t2 != st.second) edges = lines = true;
      st.first = t1;
      st.second = t2;
    } else {
      const double method = pass.Get("Canny_M");
      if (method != st.first) edges = lines = true;
      st.first = method;
      st.second = -1;
    }
    if (pass.Get("Line_T") != st.line) {
      st.line = pass.Get("Line_T");
      lines = true;
    }

    if (edges) {
      st.edges = detect::EdgesOf(st.frame, st.g, st.first, st.second);
    }
    if (lines) st.segments = detect::FindSegments(st.edges, st.line, st.frame.P);
    st.prepared = true;
    return DetectionOverlay(st.edges, st.segments, thickness);
  };
  panel.echo = [state](TextSink& out) {
    const State& st = *state;
    EchoLine echo;
    echo.Add(EchoKey("gblur", "size"), st.g);
    if (st.second < 0) {
      echo.Add(EchoKey("canny", "method"), st.first);
    } else {
      echo.Add(EchoKey("canny", "t1"), st.first).Add(EchoKey("canny", "t2"), st.second);
    }
    echo.Add(EchoKey("line", "threshold"), st.line);
    out.Line(echo.str());
  };

  RunPanel(session, panel);

  settings.procw.width = st.width;
  settings.gblur.size = st.g;
  settings.canny.first = st.first;
  settings.canny.second = st.second;
  settings.line.threshold = st.line;
  detect::Detection result;
  result.frame = std::move(st.frame);
  result.edges = std::move(st.edges);
  result.segments = std::move(st.segments);
  return result;
}

// ---- Line classification panel --------------------------------------------

void LineClassPanel(TuningSession& session, const detect::DetectionFrame& frame,
                    const std::vector<cv::Vec4i>& segments, Settings& settings) {
  auto& hv = settings.hvdeg;
  const bool degree_slider = IsWhole(hv.degree);
  const bool range_slider = IsWhole(hv.range);
  const int thickness = Overlay(session, frame.P);

  struct State {
    double theta, range;
    int h_on, v_on;
  };
  auto state =
      std::make_shared<State>(State{hv.degree, hv.range, hv.horizontal_on, hv.vertical_on});

  PanelSetup panel;
  if (degree_slider) {
    panel.sliders.push_back(OptionSlider("hvdeg", "degree", static_cast<int>(hv.degree)));
  }
  if (range_slider)
    panel.sliders.push_back(OptionSlider("hvdeg", "range", static_cast<int>(hv.range)));
  panel.sliders.push_back(OptionSlider("hvdeg", "h", hv.horizontal_on));
  panel.sliders.push_back(OptionSlider("hvdeg", "v", hv.vertical_on));

  panel.recompute = [state, &frame, &segments, degree_slider, range_slider,
                     thickness](PanelPass& pass) -> cv::Mat {
    State& st = *state;
    if (degree_slider) st.theta = pass.Get("HV_Deg");
    if (range_slider) st.range = pass.Get("Range");
    st.h_on = pass.Get("H_Line");
    st.v_on = pass.Get("V_Line");
    cv::Mat display = frame.image.clone();
    DrawClassified(display, segments, st.theta, st.range, st.h_on == 1, st.v_on == 1, thickness);
    return display;
  };
  panel.echo = [state](TextSink& out) {
    out.Line(EchoLine()
                 .Add(EchoKey("hvdeg", "degree"), state->theta)
                 .Add(EchoKey("hvdeg", "range"), state->range)
                 .str());
  };

  RunPanel(session, panel);

  hv.degree = state->theta;
  hv.range = state->range;
  hv.horizontal_on = state->h_on;
  hv.vertical_on = state->v_on;
}

// ---- Outline panel -----------------------------------------------------------

Corners OutlinePanel(TuningSession& session, const detect::DetectionFrame& frame,
                     const detect::LineLists& lines, const detect::OutlineIndices& start,
                     double reach, Settings& settings) {
  const int nH = static_cast<int>(lines.horizontal.size());
  const int nV = static_cast<int>(lines.vertical.size());
  const int thickness = Overlay(session, frame.P);

  struct State {
    int top, bottom, left, right;  // 1-based slider positions
    int h_on, v_on;
    Corners corners;
  };
  auto state = std::make_shared<State>(State{start.t + 1, start.b + 1, start.l + 1, start.r + 1,
                                             settings.outline.horizontal_on,
                                             settings.outline.vertical_on, Corners{}});

  PanelSetup panel;
  panel.sliders = {OptionSlider("outline", "t", start.t + 1, nH),
                   OptionSlider("outline", "b", start.b + 1, nH),
                   OptionSlider("outline", "l", start.l + 1, nV),
                   OptionSlider("outline", "r", start.r + 1, nV),
                   OptionSlider("outline", "h", settings.outline.horizontal_on),
                   OptionSlider("outline", "v", settings.outline.vertical_on)};

  panel.recompute = [state, &frame, &lines, reach, thickness](PanelPass& pass) -> cv::Mat {
    State& st = *state;
    for (const char* name : {"O_Top", "O_Bottom", "O_Left", "O_Right"}) {
      if (pass.Get(name) == 0) pass.Set(name, 1);
    }
    st.top = pass.Get("O_Top");
    st.bottom = pass.Get("O_Bottom");
    st.left = pass.Get("O_Left");
    st.right = pass.Get("O_Right");
    // The same-line rule holds for this pass only; the sliders stay.
    detect::OutlineIndices indices{st.top - 1, st.bottom - 1, st.left - 1, st.right - 1};
    indices = detect::SameLineRule(indices, lines);

    cv::Mat display = frame.image.clone();
    st.h_on = pass.Get("H_Line");
    st.v_on = pass.Get("V_Line");
    DrawCandidates(display, lines, st.h_on == 1, st.v_on == 1, thickness);
    st.corners = detect::OutlineCorners(lines, indices, reach);
    OutlineFigure(display, st.corners, thickness, reach);
    return display;
  };
  panel.echo = [state](TextSink& out) {
    const State& st = *state;
    out.Line(EchoLine()
                 .Add(EchoKey("outline", "t"), st.top)
                 .Add(EchoKey("outline", "b"), st.bottom)
                 .Add(EchoKey("outline", "l"), st.left)
                 .Add(EchoKey("outline", "r"), st.right)
                 .str());
  };

  RunPanel(session, panel);

  settings.outline.top = state->top;
  settings.outline.bottom = state->bottom;
  settings.outline.left = state->left;
  settings.outline.right = state->right;
  settings.outline.horizontal_on = state->h_on;
  settings.outline.vertical_on = state->v_on;
  return state->corners;
}

// ---- Outline viewer ----------------------------------------------------------

void OutlineViewer(TuningSession& session, const detect::DetectionFrame& frame,
                   const Corners& corners, double reach) {
  cv::Mat display = frame.image.clone();
  OutlineFigure(display, corners, Overlay(session, frame.P), reach);
  ResultViewer(session, display);
}

}  // namespace rectilux::tuning
