// Tuning panels of the colour tone stages: adaptive auto contrast, auto
// contrast, levels and sigmoid, denoising. Each panel keeps the stage input
// and its last processed image; a change of an opacity slider alone only
// blends the kept image again, every other change re-runs the processing.
#include "tuning/panels_tone.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/text_sink.h"
#include "tone/tone.h"
#include "tuning/panel_loop.h"
#include "tuning/panels.h"
#include "tuning/panels_tone_util.h"

namespace rectilux::tuning {

// Each call builds and returns a new set, so a caller can replace one step in its own copy without
// touching the set another panel uses.
ToneSteps ToneSteps::Library() {
  ToneSteps s;
  s.auto_contrast = [](const cv::Mat& in, float clip) { return tone::AutoContrast(in, clip); };
  s.adaptive_contrast = [](const cv::Mat& in, int tiles, double clip, int rgb) {
    return tone::AdaptiveContrast(in, tiles, clip, rgb);
  };
  s.levels_curve = tone::LevelsCurve;
  s.levels_blend = tone::BlendLevelsAndSigmoid;
  s.denoise = [](const cv::Mat& in, float h, int learn, int compare, bool colored) {
    return tone::Denoise(in, h, learn, compare, colored);
  };
  return s;
}

namespace {

// The kept input and last processed image of a panel with an "On/Off"
// switch and an "Opacity" slider. A pass that changes the opacity alone
// blends the kept image again; any other pass reads the stage's own sliders
// (`read`) and, when the stage is on, processes a copy of the input again.
struct OnOffBlend {
  // `input` is fixed when the panel opens. `processed` is the step's output at full strength,
  // before opacity, and is empty while there is nothing to reuse. `result` is the image last
  // returned, which the panel takes over once its loop ends.
  cv::Mat input, processed, result;

  // The opacity is stored before the path is chosen, so both paths blend with the new value.
  // `on_value` is written only on the full path, which is enough because the short path requires
  // that nothing but the opacity changed. Callers must correct slider values before calling this,
  // since `read` copies whatever the sliders hold at that moment.
  cv::Mat Pass(PanelPass& pass, int* on_value, int* opacity, const std::function<void()>& read,
               const std::function<cv::Mat(const cv::Mat&)>& process) {
    const bool on = pass.Get("On/Off") == 1;
    *opacity = pass.Get("Opacity");
    // With the stage on, moving the opacity from 100 to 60 blends the kept image again and skips
    // `process`. The same move with the stage off falls through and returns a plain copy of the
    // input.
    if (!pass.first() && on && pass.OnlyChanged("Opacity") && !processed.empty()) {
      result = tone::BlendOpacity(input, processed, *opacity);
      return result;
    }
    // A clone, so that the image returned for a switched-off stage does not share pixels with the
    // kept input.
    result = input.clone();
    *on_value = pass.Get("On/Off");
    // Runs even when the stage is off, so slider moves made meanwhile are kept and apply once it
    // is switched on.
    read();
    if (on) {
      // The step gets its own copy, so one that works in place cannot alter the input that later
      // passes start from.
      processed = process(input.clone());
      result = tone::BlendOpacity(input, processed, *opacity);
    } else {
      // The other sliders may move while the stage is off, which would leave this image out of
      // date; dropping it rules out a blend with old settings.
      processed.release();
    }
    return result;
  }
};

}  // namespace

// ---- Adaptive auto contrast -------------------------------------------------

void AdaptiveContrastPanel(TuningSession& session, cv::Mat& working, Settings& settings,
                           const ToneSteps& steps) {
  OnOffBlend blend{working.clone(), {}, {}};
  // A working copy that the lambdas below update by reference; `settings` receives it only after
  // the panel has ended.
  auto values = settings.autoconta;
  // A fractional clip such as 2.5 gets no slider and reaches the step and the echo unchanged.
  const bool clip_slider = IsWholeNumber(values.clip);

  PanelSetup setup;
  setup.sliders.push_back(OptionSlider("autoconta", "on", values.on));
  int tile_max =
      values.tile_max > 0 ? values.tile_max : cli::Field("autoconta", "tiles").slider_max;
  // The range must include the start value: a `tile_max` of 20 with a `tile` of 32 gives a slider
  // that ends at 32.
  tile_max = std::max(tile_max, values.tile);
  setup.sliders.push_back(OptionSlider("autoconta", "tiles", values.tile, tile_max));
  if (clip_slider) setup.sliders.push_back(ClampedOptionSlider("autoconta", "clip", values.clip));
  setup.sliders.push_back(OptionSlider("autoconta", "rgb", values.rgb));
  setup.sliders.push_back(OptionSlider("autoconta", "opacity", values.opacity));

  setup.recompute = [&](PanelPass& pass) -> cv::Mat {
    // These limits come before `Pass`, so `read` sees the corrected numbers. Clip is looked up
    // only when its slider was created.
    if (pass.Get("Tile") < 1) pass.Set("Tile", 1);
    if (clip_slider && pass.Get("Clip") < 1) pass.Set("Clip", 1);

    return blend.Pass(
        pass, &values.on, &values.opacity,
        [&] {
          values.tile = pass.Get("Tile");
          if (clip_slider) values.clip = pass.Get("Clip");
          values.rgb = pass.Get("RGB");
        },
        [&](const cv::Mat& in) {
          return steps.adaptive_contrast(in, values.tile, values.clip, values.rgb);
        });
  };
  setup.echo = [&](TextSink& out) {
    // A stage that is switched off echoes nothing, although its values are still stored in the
    // settings.
    if (values.on != 1) return;
    out.Line(EchoLine()
                 .Add(EchoKey("autoconta", "tiles"), values.tile)
                 .Add(EchoKey("autoconta", "clip"), values.clip)
                 .Add(EchoKey("autoconta", "rgb"), values.rgb)
                 .Add(EchoKey("autoconta", "opacity"), values.opacity)
                 .str());
  };

  // The lambdas refer to locals of this function, so `setup` must not outlive it. If the loop
  // throws, neither `settings` nor `working` has been changed.
  RunPanel(session, setup);
  settings.autoconta = values;
  working = blend.result;
}

void AdaptiveContrastPanel(TuningSession& session, cv::Mat& working, Settings& settings) {
  // The temporary set lives until this call returns, which covers the whole time the lambdas use
  // it by reference.
  AdaptiveContrastPanel(session, working, settings, ToneSteps::Library());
}

// ---- Auto contrast ----------------------------------------------------------

void AutoContrastPanel(TuningSession& session, cv::Mat& working, Settings& settings,
                       const ToneSteps& steps) {
  OnOffBlend blend{working.clone(), {}, {}};
  auto values = settings.autocont;
  const bool clip_slider = IsWholeNumber(values.clip);

  PanelSetup setup;
  setup.sliders.push_back(OptionSlider("autocont", "on", values.on));
  // Unlike the adaptive panel, `recompute` sets no lower limit here, so a clip of 0 is passed on
  // to the step.
  if (clip_slider) setup.sliders.push_back(ClampedOptionSlider("autocont", "clip", values.clip));
  setup.sliders.push_back(OptionSlider("autocont", "opacity", values.opacity));

  setup.recompute = [&](PanelPass& pass) -> cv::Mat {
    return blend.Pass(
        pass, &values.on, &values.opacity,
        [&] {
          if (clip_slider) values.clip = static_cast<float>(pass.Get("Clip"));
        },
        [&](const cv::Mat& in) { return steps.auto_contrast(in, values.clip); });
  };
  setup.echo = [&](TextSink& out) {
    if (values.on != 1) return;
    out.Line(EchoLine()
                 .Add(EchoKey("autocont", "clip"), values.clip)
                 .Add(EchoKey("autocont", "opacity"), values.opacity)
                 .str());
  };

  RunPanel(session, setup);
  settings.autocont = values;
  working = blend.result;
}

void AutoContrastPanel(TuningSession& session, cv::Mat& working, Settings& settings) {
  AutoContrastPanel(session, working, settings, ToneSteps::Library());
}

// ---- Levels and sigmoid -----------------------------------------------------

void LevelsPanel(TuningSession& session, cv::Mat& working, Settings& settings,
                 const ToneSteps& steps) {
  const cv::Mat input = working.clone();
  auto values = settings.levels;

  // Creation order differs from the focus order: the two opacities are
  // compared last.
  enum { kLevelsOn, kGamma, kShadow, kHighlight, kOpacityL, kSigmoidOn, kSigmoid, kOpacityS };
  PanelSetup setup;
  // The order must match the enum above, because `recompute` and the focus order address these
  // sliders by index.
  setup.sliders = {
      OptionSlider("levels", "lon", values.levels_on),
      OptionSlider("levels", "g", values.gamma),
      OptionSlider("levels", "s", values.shadow),
      OptionSlider("levels", "h", values.highlight),
      OptionSlider("levels", "pl", values.opacity_levels),
      OptionSlider("levels", "son", values.sigmoid_on),
      OptionSlider("levels", "k", values.sigmoid),
      OptionSlider("levels", "ps", values.opacity_sigmoid),
  };
  setup.focus_order = {kLevelsOn,  kGamma,   kShadow,   kHighlight,
                       kSigmoidOn, kSigmoid, kOpacityL, kOpacityS};

  // It is kept across opacity moves, which relies on the curve step giving the same output
  // whatever the two opacities are.
  cv::Mat levels_raw;  // the stage's first step: the levels curve on the input
  cv::Mat result;
  setup.recompute = [&](PanelPass& pass) -> cv::Mat {
    const bool levels_on = pass.Get(kLevelsOn) == 1;
    const bool sigmoid_on = pass.Get(kSigmoidOn) == 1;
    // An opacity move counts as a mere reblend only if its own half is on. With levels on, a kept
    // curve must also exist. With levels off and the sigmoid on, moving `kOpacityS` reblends even
    // if `levels_raw` is empty, so the blend step can be handed an empty curve in that state.
    const bool reblend = !pass.first() &&
                         ((pass.OnlyChanged(kOpacityL) && levels_on) ||
                          (pass.OnlyChanged(kOpacityS) && sigmoid_on)) &&
                         (!levels_on || !levels_raw.empty());
    // All values are copied before either step runs, since both take the whole struct and a
    // reblend needs the new opacity.
    values.levels_on = pass.Get(kLevelsOn);
    values.gamma = pass.Get(kGamma);
    values.shadow = pass.Get(kShadow);
    values.highlight = pass.Get(kHighlight);
    values.opacity_levels = pass.Get(kOpacityL);
    values.sigmoid_on = pass.Get(kSigmoidOn);
    values.sigmoid = pass.Get(kSigmoid);
    values.opacity_sigmoid = pass.Get(kOpacityS);

    // The curve always starts from the untouched input, so successive slider moves do not add up.
    if (!reblend) levels_raw = steps.levels_curve(input, values);
    result = steps.levels_blend(input, levels_raw, values);
    return result;
  };
  setup.echo = [&](TextSink& out) {
    const bool levels_on = values.levels_on == 1;
    const bool sigmoid_on = values.sigmoid_on == 1;
    if (!levels_on && !sigmoid_on) return;
    // Both halves share one line; with only the sigmoid on, it holds just `k` and `ps`.
    EchoLine line;
    if (levels_on)
      line.Add(EchoKey("levels", "g"), values.gamma)
          .Add(EchoKey("levels", "s"), values.shadow)
          .Add(EchoKey("levels", "h"), values.highlight)
          .Add(EchoKey("levels", "pl"), values.opacity_levels);
    if (sigmoid_on)
      line.Add(EchoKey("levels", "k"), values.sigmoid)
          .Add(EchoKey("levels", "ps"), values.opacity_sigmoid);
    out.Line(line.str());
  };

  RunPanel(session, setup);
  settings.levels = values;
  working = result;
}

void LevelsPanel(TuningSession& session, cv::Mat& working, Settings& settings) {
  LevelsPanel(session, working, settings, ToneSteps::Library());
}

// ---- Denoising --------------------------------------------------------------

void DenoisePanel(TuningSession& session, cv::Mat& working, Settings& settings,
                  const ToneSteps& steps) {
  OnOffBlend blend{working.clone(), {}, {}};
  auto values = settings.nlmeans;
  const bool spatial_slider = IsWholeNumber(values.spatial);
  // A negative `colored` means no slider and no echo entry; the step then receives false, because
  // only 1 counts as true.
  const bool colored_slider = values.colored >= 0;

  PanelSetup setup;
  setup.sliders.push_back(OptionSlider("nlmeans", "on", values.on));
  if (spatial_slider) setup.sliders.push_back(ClampedOptionSlider("nlmeans", "s", values.spatial));
  setup.sliders.push_back(OptionSlider("nlmeans", "l", values.learn));
  setup.sliders.push_back(OptionSlider("nlmeans", "c", values.compare));
  if (colored_slider) setup.sliders.push_back(OptionSlider("nlmeans", "colored", values.colored));
  setup.sliders.push_back(OptionSlider("nlmeans", "opacity", values.opacity));

  setup.recompute = [&](PanelPass& pass) -> cv::Mat {
    // The minimums come first and already satisfy the rule below, as 3 is larger than 2.
    if (spatial_slider && pass.Get("Spatial") < 2) pass.Set("Spatial", 2);
    if (pass.Get("Learn") < 3) pass.Set("Learn", 3);
    if (pass.Get("Compare") < 2) pass.Set("Compare", 2);
    // The search window (learn) stays larger than the patch (compare): the
    // slider that was moved pushes the other one.
    if (pass.Get("Learn") <= pass.Get("Compare")) {
      // From Learn 10 and Compare 7, dragging Learn to 5 sets Compare to 4, and the second test
      // then finds Compare below its last value and does nothing. Dragging Compare to 12 instead
      // skips the first test, as Learn is still 10, and sets Learn to 13.
      if (pass.Get("Learn") < pass.Applied("Learn")) pass.Set("Compare", pass.Get("Learn") - 1);
      if (pass.Get("Compare") > pass.Applied("Compare")) pass.Set("Learn", pass.Get("Compare") + 1);
    }

    return blend.Pass(
        pass, &values.on, &values.opacity,
        [&] {
          // Reads the numbers after the limits and the push above, so the settings and the echo
          // match what was processed.
          if (spatial_slider) values.spatial = static_cast<float>(pass.Get("Spatial"));
          values.learn = pass.Get("Learn");
          values.compare = pass.Get("Compare");
          if (colored_slider) values.colored = pass.Get("Colored");
        },
        [&](const cv::Mat& in) {
          return steps.denoise(in, values.spatial, values.learn, values.compare,
                               values.colored == 1);
        });
  };
  setup.echo = [&](TextSink& out) {
    if (values.on != 1) return;
    EchoLine line;
    line.Add(EchoKey("nlmeans", "s"), values.spatial)
        .Add(EchoKey("nlmeans", "l"), values.learn)
        .Add(EchoKey("nlmeans", "c"), values.compare);
    if (colored_slider) line.Add(EchoKey("nlmeans", "colored"), values.colored);
    // Opacity is added last, after the optional `colored`, which keeps the echo in the order of
    // the sliders.
    line.Add(EchoKey("nlmeans", "opacity"), values.opacity);
    out.Line(line.str());
  };

  RunPanel(session, setup);
  settings.nlmeans = values;
  working = blend.result;
}

void DenoisePanel(TuningSession& session, cv::Mat& working, Settings& settings) {
  DenoisePanel(session, working, settings, ToneSteps::Library());
}

}  // namespace rectilux::tuning
