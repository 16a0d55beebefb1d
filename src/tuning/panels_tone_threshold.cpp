// Tuning panels of the black-and-white stages: the global threshold and the
// adaptive mean threshold, both on the one-channel grey image.
#include <algorithm>
#include <string>

#include "common/text_sink.h"
#include "tone/tone.h"
#include "tuning/panel_loop.h"
#include "tuning/panels.h"
#include "tuning/panels_tone_util.h"

namespace rectilux::tuning {

void ThresholdPanel(TuningSession& session, cv::Mat& gray, Settings& settings) {
  const cv::Mat input = gray.clone();
  double threshold = settings.bin.threshold;  // 0..255, or 256 for Otsu's level
  // A level with a fraction cannot sit on a slider: the panel then has no
  // parameter window and only shows the result until a key accepts it.
  const bool slider = IsWholeNumber(threshold);

  PanelSetup setup;
  setup.param_window = slider;
  if (slider) setup.sliders.push_back(ClampedOptionSlider("bin", "threshold", threshold));

  cv::Mat result;
  setup.recompute = [&](PanelPass& pass) -> cv::Mat {
    if (slider) threshold = pass.Get("Bin_t");
    result = tone::Threshold(input.clone(), threshold);
    return result;
  };
  setup.echo = [&](TextSink& out) {
    out.Line(EchoLine().Add(EchoKey("bin", "threshold"), threshold).str());
  };

  RunPanel(session, setup);
  settings.bin.threshold = threshold;
  gray = result;
}

void AdaptiveThresholdPanel(TuningSession& session, cv::Mat& gray, Settings& settings) {
  const cv::Mat input = gray.clone();
  auto values = settings.binadp;
  const bool c_slider = IsWholeNumber(values.c);

  PanelSetup setup;
  setup.sliders.push_back(
      OptionSlider("binadp", "block", values.block, std::max(values.block_max, values.block)));
  if (c_slider) setup.sliders.push_back(ClampedOptionSlider("binadp", "c", values.c));

  cv::Mat result;
  setup.recompute = [&](PanelPass& pass) -> cv::Mat {
    // The block size stays odd and at least 3 pixels; an even size moves on
    // in the direction the slider went, so an arrow step moves it by 2.
    if (pass.Get("Block") < 3) pass.Set("Block", 3);
    if (pass.Get("Block") % 2 == 0) {
      const int block = pass.Get("Block");
      pass.Set("Block", block > pass.Applied("Block") ? block + 1 : block - 1);
    }
    values.block = pass.Get("Block");
    if (c_slider) values.c = pass.Get("C");
    // In the panel the writing comes out dark on light (not inverted).
    result = tone::AdaptiveThreshold(input.clone(), values.block, values.c, false);
    return result;
  };
  setup.echo = [&](TextSink& out) {
    out.Line(EchoLine()
                 .Add(EchoKey("binadp", "block"), values.block)
                 .Add(EchoKey("binadp", "c"), values.c)
                 .str());
  };

  RunPanel(session, setup);
  settings.binadp = values;
  gray = result;
}

}  // namespace rectilux::tuning
