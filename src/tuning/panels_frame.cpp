// Panels of the framing stages: pre-rotation, pre-crop, output size,
// margin, trim and after-rotation.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "common/failure.h"
#include "frame/frame.h"
#include "tuning/panel_loop.h"
#include "tuning/panels.h"

namespace rectilux::tuning {
namespace {

// A warped preview of the framing panels. A slider may ask for a frame past
// the warp's size cap: that move is not taken; the sliders that moved go
// back to their last values (which made a frame) and the panel goes on. The
// start values have nothing to go back to, so their failure ends the run
// as the batch stage would.
cv::Mat WithinFrameCap(PanelPass& pass, const std::function<cv::Mat()>& preview) {
  try {
    return preview();
  } catch (const Failure&) {
    if (pass.first()) throw;
    for (int i = 0; i < pass.count(); ++i) {
      if (pass.Changed(i)) pass.Set(i, pass.Applied(i));
    }
    return preview();
  }
}

// Pixel counts as the amounts of -crop, -trim or -margin: whole numbers,
// which each encoding reads as pixels.
EdgeAmounts PixelAmounts(const PixelEdges& e) {
  return EdgeAmounts{static_cast<double>(e.top), static_cast<double>(e.bottom),
                     static_cast<double>(e.left), static_cast<double>(e.right)};
}

// Quarter-turn panel shared by the pre-rotation and after-rotation stages.
// The slider snaps to whole quarter turns in the direction it moved, so one
// arrow step (or any drag) turns the image by at least 90 degrees.
int QuarterTurnPanel(TuningSession& session, cv::Mat& working, int start_angle,
                     const char* option) {
  int angle = start_angle < 0 ? start_angle + 360 : start_angle;
  const cv::Mat input = working.clone();
  cv::Mat result;

  PanelSetup setup;
  setup.sliders = {OptionSlider(option, "degree", angle)};
  const char* const echo_key = EchoKey(option, "degree");
  setup.recompute = [&](PanelPass& pass) {
    int p = pass.Get(0);
    if (p > angle)
      p = pass.Set(0, (p / 90 + 1) * 90);
    else if (p < angle)
      p = pass.Set(0, (p / 90) * 90);
    angle = p;
    result = input.clone();
    frame::RotateImage(result.clone(), result, angle);
    return result;
  };
  setup.echo = [&](TextSink& out) { out.Line(EchoLine().Add(echo_key, angle).str()); };
  RunPanel(session, setup);
  working = result;
  return angle;
}

// Four-band panel shared by the pre-crop and trim stages: it starts from the
// pixel counts the stage computes from its amounts (`pixels`, which throws
// the oversize failure before any window opens) and re-runs the stage
// (`stage`) on the kept input with the sliders' pixel counts as its amounts.
// A slider pushed past the point where the bands would meet stops where
// exactly one row (or column) is left.
void BandPanel(TuningSession& session, cv::Mat& working, Settings& settings, const char* option,
               EdgeAmounts& amounts, PixelEdges (*pixels)(const cv::Mat&, const Settings&),
               void (*stage)(cv::Mat&, const Settings&), std::vector<int> focus_order) {
  const char* const fields[4] = {"t", "b", "l", "r"};
  const cv::Mat input = working.clone();
  const int H = input.rows, W = input.cols;
  const PixelEdges start = pixels(input, settings);
  PixelEdges edges = start;
  cv::Mat result;

  PanelSetup setup;
  setup.sliders = {OptionSlider(option, fields[0], start.top, H - 1),
                   OptionSlider(option, fields[1], start.bottom, H - 1),
                   OptionSlider(option, fields[2], start.left, W - 1),
                   OptionSlider(option, fields[3], start.right, W - 1)};
  const auto key = [option, &fields](int i) { return EchoKey(option, fields[i]); };
  setup.focus_order = std::move(focus_order);
  setup.recompute = [&](PanelPass& pass) {
    int top = pass.Get(0), bottom = pass.Get(1), left = pass.Get(2), right = pass.Get(3);
    if (top + bottom >= H) {
      if (top > pass.Applied(0)) top = pass.Set(0, H - bottom - 1);
      if (bottom > pass.Applied(1)) bottom = pass.Set(1, H - top - 1);
    }
    if (left + right >= W) {
      if (left > pass.Applied(2)) left = pass.Set(2, W - right - 1);
      if (right > pass.Applied(3)) right = pass.Set(3, W - left - 1);
    }
    edges = PixelEdges{top, bottom, left, right};
    amounts = PixelAmounts(edges);
    result = input;
    stage(result, settings);
    return result;
  };
  setup.echo = [&](TextSink& out) {
    out.Line(EchoLine()
                 .Add(key(0), edges.top)
                 .Add(key(1), edges.bottom)
                 .Add(key(2), edges.left)
                 .Add(key(3), edges.right)
                 .str());
  };
  RunPanel(session, setup);
  working = result;
}

}  // namespace

void PreRotatePanel(TuningSession& session, cv::Mat& working, Settings& settings) {
  settings.rotpre.angle = QuarterTurnPanel(session, working, settings.rotpre.angle, "rotpre");
}

void AfterRotatePanel(TuningSession& session, cv::Mat& working, Settings& settings) {
  settings.rotaft.angle = QuarterTurnPanel(session, working, settings.rotaft.angle, "rotaft");
}

void PreCropPanel(TuningSession& session, cv::Mat& working, Settings& settings) {
  // Focus comparison order: top, bottom, right, left.
  BandPanel(session, working, settings, "crop", settings.crop.amounts, detect::PreCropPixels,
            detect::PreCropStage, {0, 1, 3, 2});
}

void TrimPanel(TuningSession& session, cv::Mat& working, Settings& settings) {
  BandPanel(session, working, settings, "trim", settings.trim.amounts, correct::TrimPixels,
            correct::TrimStage, {0, 1, 2, 3});
}

void OutputSizePanel(TuningSession& session, const cv::Mat& working, const Corners& corners,
                     Settings& settings) {
  const correct::OutputSize size = correct::OutputSizeStage(corners, settings);
  // The previews show the page alone (no margins) on the background.
  const cv::Scalar background = correct::WarpFrameOf(corners, settings).background;
  int W = size.width, H = size.height;

  PanelSetup setup;
  setup.sliders = {OptionSlider("outsize", "w", W, std::max(size.width_max, W)),
                   OptionSlider("outsize", "h", H, std::max(size.height_max, H))};
  setup.recompute = [&](PanelPass& pass) {
    return WithinFrameCap(pass, [&] {
      W = pass.Get(0) < 1 ? pass.Set(0, 1) : pass.Get(0);
      H = pass.Get(1) < 1 ? pass.Set(1, 1) : pass.Get(1);
      return correct::WarpToFrame(working, corners, cv::Size(W, H), PixelEdges{}, background,
                                  settings.inter.panel_method);
    });
  };
  setup.echo = [&](TextSink& out) {
    out.Line(EchoLine().Add(EchoKey("outsize", "w"), W).Add(EchoKey("outsize", "h"), H).str());
  };
  RunPanel(session, setup);
  settings.outsize.width = W;
  settings.outsize.height = H;
}

void MarginPanel(TuningSession& session, const cv::Mat& working, const Corners& corners,
                 Settings& settings) {
  const correct::WarpFrame frame = correct::WarpFrameOf(corners, settings);
  const cv::Size output = frame.output;
  // Slider maxima: width = left and right, height = top and bottom (pixels),
  // already raised to the starting margins.
  const cv::Size2i maxima =
      correct::MarginSliderMaxima(settings, corners, working.size(), output, frame.margins);
  const int mtb = maxima.height, mlr = maxima.width;

  const bool colour = settings.margin.color_given;
  int red = settings.margin.red, green = settings.margin.green, blue = settings.margin.blue;
  PixelEdges m = frame.margins;

  PanelSetup setup;
  setup.sliders = {
      OptionSlider("margin", "t", m.top, mtb), OptionSlider("margin", "b", m.bottom, mtb),
      OptionSlider("margin", "l", m.left, mlr), OptionSlider("margin", "r", m.right, mlr)};
  if (colour) {
    setup.sliders.push_back(OptionSlider("margin", "R", red));
    setup.sliders.push_back(OptionSlider("margin", "G", green));
    setup.sliders.push_back(OptionSlider("margin", "B", blue));
  }
  setup.recompute = [&](PanelPass& pass) {
    return WithinFrameCap(pass, [&] {
      m = PixelEdges{pass.Get(0), pass.Get(1), pass.Get(2), pass.Get(3)};
      if (colour) {
        red = pass.Get(4);
        green = pass.Get(5);
        blue = pass.Get(6);
      }
      return correct::WarpToFrame(working, corners, output, m,
                                  correct::BackgroundColour(red, green, blue),
                                  settings.inter.panel_method);
    });
  };
  setup.echo = [&](TextSink& out) {
    out.Line(EchoLine()
                 .Add(EchoKey("margin", "t"), m.top)
                 .Add(EchoKey("margin", "b"), m.bottom)
                 .Add(EchoKey("margin", "l"), m.left)
                 .Add(EchoKey("margin", "r"), m.right)
                 .str());
    if (colour)
      out.Line(EchoLine()
                   .Add(EchoKey("margin", "R"), red)
                   .Add(EchoKey("margin", "G"), green)
                   .Add(EchoKey("margin", "B"), blue)
                   .str());
  };
  RunPanel(session, setup);
  settings.margin.amounts = PixelAmounts(m);
  settings.margin.red = red;
  settings.margin.green = green;
  settings.margin.blue = blue;
}

}  // namespace rectilux::tuning
