// The generic tuning-panel loop: two windows (the image window shows the
// stage result, the parameter window holds the sliders), a 1 ms key poll,
// a recomputation of the stage whenever a slider value changed, arrow-key
// steps on the focused slider, accept with any other key, abort with Escape
// or a closed image window.
//
// A stage describes its panel with a PanelSetup and calls RunPanel. The loop
// owns the slider variables; the stage's recompute procedure reads and
// corrects them through the PanelPass it receives, recomputes from its own
// kept input and returns the image to show.
//
// Outline of one panel (what RunPanel does):
//   1. Create the image window and (unless `param_window` is false) the
//      parameter window; create the sliders in `sliders` order with their
//      start values and maxima; install `mouse` on the image window.
//   2. Loop:
//      a. If a recomputation is due (first pass, or a value changed, or a
//         hook asked for one): call `recompute`; afterwards the current
//         slider values become the "applied" values.
//      b. If the parameter window was closed by the user: create it again,
//         show the parameter image, wait (1 ms polls) for a key other than
//         none / ignored letter / arrow or for the window to be closed again;
//         Escape or a closed image window during the wait aborts. Then the
//         sliders are created again with their current values and the
//         last display image and the parameter image are shown again (the
//         stage is not recomputed).
//      c. Escape on the previous poll or a closed image window: abort.
//      d. After a recomputation (or a restore): show the display image in
//         the image window; on the first pass, after a restore, or when the
//         pass set a parameter image, show the parameter image too.
//      e. Poll one key (1 ms). Read the slider values. Call `after_poll`.
//         Offer the key to `on_key`. Accept on any key other than none,
//         Escape, the ignored letters A C S X Z (either case) and the
//         arrows, unless `on_key` took it.
//      f. Focus: the last slider in `focus_order` whose value differs from
//         its applied value becomes the focus (kept across passes; a
//         one-slider panel is always focused). Arrows: Left/Down lower the
//         focused slider by 1, Up/Right raise it by 1 (clamped to 0..max);
//         nothing before a slider has become the focus.
//      g. Any slider value differing from its applied value -> recompute.
//   Accept: remove the mouse handler, destroy the parameter window, call
//   `echo` with the session's output sink, return the final slider values.
//   The image window stays open for the next stage.
//   Abort: remove the mouse handler, destroy the parameter window, throw
//   rectilux::Failure::Abort() (no text, status 1).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "cli/option_table.h"
#include "common/text_sink.h"
#include "tuning/session.h"
#include "tuning/window_layer.h"

namespace rectilux::tuning {

// One slider of the parameter window: range 0..max, starting at `value`.
// A start value outside 0..max is clamped when the slider is created.
struct SliderSpec {
  std::string name;
  int value = 0;
  int max = 0;
};

// The slider of field `field` of option `option` as the option table
// declares it (name and maximum), starting at `value`; `max`, when not
// negative, replaces the table's maximum (a -option field or the image's size).
SliderSpec OptionSlider(const char* option, const char* field, int value, int max = -1);
// The echo key of field `field` of option `option` as the option table
// declares it.
const char* EchoKey(const char* option, const char* field);

struct PanelLoop;

// What the recompute procedure sees of the loop during one pass. Indices are
// positions in PanelSetup::sliders (creation order).
class PanelPass {
 public:
  // True on the first pass, right after the panel opened: compute everything.
  bool first() const;

  // Number of sliders.
  int count() const;
  // Index of the slider named `name`, or -1 when the panel has no such slider.
  int Index(const std::string& name) const;

  // Current value of the slider (the variable the user moves).
  int Get(int index) const;
  int Get(const std::string& name) const { return Get(Index(name)); }
  // Value the slider had when the previous pass finished (on the very first
  // pass: the start value). This is the stage's "last applied setting".
  int Applied(int index) const;
  int Applied(const std::string& name) const { return Applied(Index(name)); }
  // Get(index) != Applied(index).
  bool Changed(int index) const { return Get(index) != Applied(index); }
  bool Changed(const std::string& name) const { return Changed(Index(name)); }
  // True when slider `index` changed and no other slider did.
  bool OnlyChanged(int index) const;
  bool OnlyChanged(const std::string& name) const { return OnlyChanged(Index(name)); }

  // Moves the slider (and its variable) to `value`, clamped to 0..max, as the
  // window system's set-position call does. Returns the value it now holds.
  int Set(int index, int value);
  int Set(const std::string& name, int value) { return Set(Index(name), value); }
  int Max(int index) const;

  // Replaces the parameter-window image; it is shown after this pass (and
  // when a closed parameter window is restored). The corner panel uses this
  // for its legend.
  void SetParamImage(const cv::Mat& image);

 private:
  friend struct PanelLoop;
  explicit PanelPass(PanelLoop* loop) : loop_(loop) {}
  PanelLoop* loop_;
};

// What a key handler of a panel decides about one key.
enum class KeyAction {
  Default,    // normal rules: ignored letters and arrows do nothing / step the
              // focused slider, any other key accepts
  Ignore,     // the key is used up; no accept, no focus step
  Recompute,  // the key is used up and a new pass is due
};

struct PanelSetup {
  // Sliders in creation order. May be empty (the corner panel).
  std::vector<SliderSpec> sliders;
  // Order in which the sliders are compared to find the focus (indices into
  // `sliders`); the last changed one in this order wins. Empty means the
  // creation order.
  std::vector<int> focus_order;
  // False: the panel opens no parameter window at all (a threshold panel
  // without a slider); then `sliders` must be empty and the loop neither
  // creates, shows nor restores a parameter window.
  bool param_window = true;
  // Image of the parameter window; empty means the 1 x 1 black image.
  cv::Mat param_image;

  // The stage's pass: apply limits and rounding through pass.Set, copy the
  // values into the stage's settings, recompute from the stage's kept input
  // and return the image for the image window (the result or an overlay
  // drawing on a copy). Required.
  std::function<cv::Mat(PanelPass& pass)> recompute;

  // Prints the echo line(s) on accept; may print nothing. Optional.
  std::function<void(TextSink& out)> echo;

  // ---- Variations (the corner editing panel) ----
  // Installed on the image window while the panel is open.
  MouseHandler mouse;
  // Called after every poll (after the slider values were read, before the
  // key is looked at); returning true asks for a new pass. Lets a panel redraw
  // on every poll while the mouse drags, or after a release.
  std::function<bool()> after_poll;
  // Called with every polled key except none and Escape, before the normal
  // key rules. Replaces the ignored-letter and arrow rules for the keys it
  // takes (Ignore / Recompute).
  std::function<KeyAction(int key)> on_key;
};

// Runs one panel to its accept and returns the final slider values (in
// creation order). Throws Failure::Abort() on Escape or a closed image window.
std::vector<int> RunPanel(TuningSession& session, const PanelSetup& setup);

// Key classification shared by panels and viewers.
bool IsArrowKey(int key);
// A, C, S, X, Z in either case: keys that never accept a panel or a viewer.
bool IsIgnoredLetter(int key);
// A key that accepts: anything but none, Escape, an ignored letter, an arrow.
bool IsAcceptKey(int key);

// The parameter-window image of a plain panel: 1 x 1, one channel, black.
cv::Mat BlackParamImage();

}  // namespace rectilux::tuning
