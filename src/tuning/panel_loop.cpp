/*
 * Runs one interactive panel as a polling loop over a window layer. RunPanel builds a PanelLoop,
 * whose Run creates the windows and sliders, calls the stage's recompute procedure through a
 * PanelPass, shows the result and then polls keys and sliders until the panel is accepted or
 * aborted. Two vectors drive the recomputation: `values` holds the current slider positions and
 * `applied` those the last pass ended with, so a difference between them requests another pass.
 * PanelPass reads and writes the same vectors, which lets a stage correct its own sliders without
 * triggering a further pass.
 */
#include "tuning/panel_loop.h"

#include <algorithm>
#include <stdexcept>

#include "common/failure.h"

namespace rectilux::tuning {

// State of one running panel; PanelPass is its view for the stage.
struct PanelLoop {
  TuningSession& session;
  const PanelSetup& setup;
  WindowLayer& win;
  std::vector<int> values;   // the slider variables
  std::vector<int> applied;  // values as of the end of the previous pass
  cv::Mat param_image;
  bool first = true;
  bool param_image_set = false;  // the current pass replaced the parameter image

  // Dereferences s.windows, so the pointer must be checked first, as RunPanel does.
  PanelLoop(TuningSession& s, const PanelSetup& p) : session(s), setup(p), win(*s.windows) {}

  // The bound is the size of `values`, so no index is valid until Run has sized that vector.
  void CheckIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(values.size()))
      throw std::out_of_range("panel slider index out of range");
  }

  void CreateSliders() {
    for (size_t i = 0; i < setup.sliders.size(); ++i)
      win.CreateSlider(setup.sliders[i].name, kParamWindow, values[i], setup.sliders[i].max);
  }

  // HighguiLayer answers for a closed window with the last known position, so closing the
  // parameter window does not reset the values.
  void ReadSliders() {
    for (size_t i = 0; i < setup.sliders.size(); ++i)
      values[i] = win.GetSlider(setup.sliders[i].name, kParamWindow);
  }

  bool AnyChanged() const { return values != applied; }

  // The image window stays open on purpose of reuse: Run tests for an existing one and then leaves
  // its size alone.
  void Leave() {
    if (setup.mouse) win.SetMouseHandler(kImageWindow, MouseHandler());
    if (setup.param_window) win.DestroyWindow(kParamWindow);
  }

  [[noreturn]] void Abort() {
    Leave();
    throw Failure::Abort();
  }

  // Closed parameter window: bring it back black, wait for a key, then
  // restore the sliders with their current values. Black means the panel's
  // own blank image, also when a pass has replaced it (the corner legend):
  // the legend comes back with the sliders.
  void RestoreParamWindow() {
    win.CreateWindow(kParamWindow);
    if (session.arrange) win.PlaceBeside(kParamWindow, kImageWindow);
    win.ShowImage(kParamWindow, setup.param_image.empty() ? BlackParamImage() : setup.param_image);
    for (;;) {
      const int key = win.PollKey(1);
      if (!win.WindowExists(kImageWindow) || key == kKeyEscape) Abort();
      // A second close of the parameter window ends the wait just as an accept key does.
      if (IsAcceptKey(key) || !win.WindowExists(kParamWindow)) break;
    }
    const bool reopened = !win.WindowExists(kParamWindow);  // closed again meanwhile
    win.CreateWindow(kParamWindow);
    if (reopened && session.arrange) win.PlaceBeside(kParamWindow, kImageWindow);
    CreateSliders();
  }

  std::vector<int> Run() {
    const int n = static_cast<int>(setup.sliders.size());
    if (!setup.param_window && n > 0)
      throw std::logic_error("a panel without a parameter window cannot have sliders");
    if (!setup.recompute) throw std::logic_error("a panel needs a recompute procedure");
    param_image = setup.param_image.empty() ? BlackParamImage() : setup.param_image;

    // Without -show_win, a new image window is sized for the first image it
    // shows, and the parameter window goes beside it.
    bool arrange = session.arrange;
    const bool fit = arrange && !win.WindowExists(kImageWindow);
    win.CreateWindow(kImageWindow);
    if (setup.param_window) win.CreateWindow(kParamWindow);
    values.resize(n);
    // The same clamp as in HighguiLayer::CreateSlider, so the first read-back equals `applied` and
    // causes no needless pass. A value of 12 with max 10 starts at 10; a negative max gives 0.
    for (int i = 0; i < n; ++i)
      values[i] = std::clamp(setup.sliders[i].value, 0, std::max(0, setup.sliders[i].max));
    applied = values;
    CreateSliders();
    if (setup.mouse) win.SetMouseHandler(kImageWindow, setup.mouse);

    std::vector<int> order = setup.focus_order;
    if (order.empty())
      for (int i = 0; i < n; ++i) order.push_back(i);
    for (int i : order) CheckIndex(i);

    int key = kKeyNone;
    int rerun = 0;                // 0 first pass, 1 value changed, -1 nothing to do
    // With several sliders the focus stays at -1, and arrow keys do nothing, until one slider has
    // moved.
    int focus = n == 1 ? 0 : -1;  // a one-slider panel is always focused
    cv::Mat display;
    for (;;) {
      if (rerun >= 0) {
        first = rerun == 0;
        param_image_set = false;
        PanelPass pass(this);
        try {
          display = setup.recompute(pass);
        } catch (...) {
          Leave();  // the windows and the mouse handler go with the panel
          throw;
        }
        // Taken after the pass, so values the stage changed through Set count as applied.
        applied = values;
      }
      if (setup.param_window && !win.WindowExists(kParamWindow)) {
        RestoreParamWindow();
        key = kKeyNone;  // the key that ended the wait is not used further
        rerun = 0;       // show the images again below; no recomputation
      }
      if (!win.WindowExists(kImageWindow) || key == kKeyEscape) Abort();
      if (rerun >= 0) {
        win.ShowImage(kImageWindow, display);
        if (setup.param_window && (rerun == 0 || param_image_set))
          win.ShowImage(kParamWindow, param_image);
        if (arrange) {
          // Sizing comes before placing, because the position beside the image window depends on
          // that window's frame.
          if (fit)
            win.FitWindow(kImageWindow, display.size(), setup.param_window ? kParamWindow : "");
          if (setup.param_window) win.PlaceBeside(kParamWindow, kImageWindow);
          arrange = false;
        }
      }

      // Cleared before polling, so an idle turn neither recomputes nor redraws.
      rerun = -1;
      key = win.PollKey(1);
      ReadSliders();
      if (setup.after_poll && setup.after_poll()) rerun = 1;

      KeyAction action = KeyAction::Default;
      // The stage sees a key before the loop does; unless it answers Default, the key neither
      // accepts the panel nor steps a slider. Escape is withheld from it and is handled at the top
      // of the loop.
      if (setup.on_key && key != kKeyNone && key != kKeyEscape) action = setup.on_key(key);
      if (action == KeyAction::Recompute) rerun = 1;
      if (action == KeyAction::Default && IsAcceptKey(key)) {
        Leave();
        if (setup.echo && session.out) setup.echo(*session.out);
        return values;
      }

      // The last changed slider in `order` wins: with order {0, 1} and both moved, the focus
      // becomes 1.
      for (int i : order)
        if (values[i] != applied[i]) focus = i;
      if (action == KeyAction::Default && focus >= 0 && IsArrowKey(key)) {
        const int step = (key == kKeyUp || key == kKeyRight) ? 1 : -1;
        const std::string& name = setup.sliders[focus].name;
        win.SetSlider(name, kParamWindow, values[focus] + step);
        // Read back because the layer clamps: a step up from 10 at max 10 stays 10, so no pass
        // follows.
        values[focus] = win.GetSlider(name, kParamWindow);
      }
      if (AnyChanged()) rerun = 1;
    }
  }
};

// A negative `max` selects the maximum of the option table; 0 is kept as a real maximum.
SliderSpec OptionSlider(const char* option, const char* field, int value, int max) {
  const cli::FieldRow& row = cli::Field(option, field);
  return SliderSpec{row.slider, value, max < 0 ? row.slider_max : max};
}

const char* EchoKey(const char* option, const char* field) {
  return cli::Field(option, field).echo;
}

bool PanelPass::first() const { return loop_->first; }

int PanelPass::count() const { return static_cast<int>(loop_->values.size()); }

int PanelPass::Index(const std::string& name) const {
  const auto& sliders = loop_->setup.sliders;
  for (size_t i = 0; i < sliders.size(); ++i)
    if (sliders[i].name == name) return static_cast<int>(i);
  return -1;
}

int PanelPass::Get(int index) const {
  loop_->CheckIndex(index);
  return loop_->values[index];
}

// During a pass this is still the value from the end of the previous pass, since Run updates
// `applied` only after recompute returns.
int PanelPass::Applied(int index) const {
  loop_->CheckIndex(index);
  return loop_->applied[index];
}

// True when `index` differs from its applied value and no other slider does. With applied {5, 6}
// and values {5, 7} it holds for index 1 but not for 0.
bool PanelPass::OnlyChanged(int index) const {
  loop_->CheckIndex(index);
  for (int i = 0; i < count(); ++i)
    if ((loop_->values[i] != loop_->applied[i]) != (i == index)) return false;
  return true;
}

int PanelPass::Max(int index) const {
  loop_->CheckIndex(index);
  return std::max(0, loop_->setup.sliders[index].max);
}

// Returns the value the layer kept, which may differ from the one asked for: HighguiLayer turns
// 300 into 255 when the max is 255.
int PanelPass::Set(int index, int value) {
  loop_->CheckIndex(index);
  const std::string& name = loop_->setup.sliders[index].name;
  loop_->win.SetSlider(name, kParamWindow, value);
  loop_->values[index] = loop_->win.GetSlider(name, kParamWindow);
  return loop_->values[index];
}

// The cv::Mat assignment shares the pixels, so later writes to the caller's image would show here
// too. The flag makes Run display the image after this pass.
void PanelPass::SetParamImage(const cv::Mat& image) {
  loop_->param_image = image;
  loop_->param_image_set = true;
}

std::vector<int> RunPanel(TuningSession& session, const PanelSetup& setup) {
  if (!session.windows) throw std::logic_error("tuning session without a window layer");
  PanelLoop loop(session, setup);
  return loop.Run();
}

bool IsArrowKey(int key) {
  return key == kKeyLeft || key == kKeyUp || key == kKeyRight || key == kKeyDown;
}

bool IsIgnoredLetter(int key) {
  switch (key) {
    case 'A':
    case 'C':
    case 'S':
    case 'X':
    case 'Z':
    case 'a':
    case 'c':
    case 's':
    case 'x':
    case 'z':
      return true;
    default:
      return false;
  }
}

// Accepts whatever is not excluded, so 'q' accepts while 's' does not. Backspace accepts too,
// unless the panel's on_key claims it.
bool IsAcceptKey(int key) {
  return key != kKeyNone && key != kKeyEscape && !IsIgnoredLetter(key) && !IsArrowKey(key);
}

cv::Mat BlackParamImage() { return cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)); }

}  // namespace rectilux::tuning
