// A window layer for tests: no real windows. It replays a script of polls
// (each PollKey call takes the next step: user actions delivered during the
// poll, then the key it returns) and records everything the program asked
// of the window system.
//
// Typical use:
//   ScriptedLayer win;
//   win.Drag("C_Bottom", 500).Key(kKeyUp).Key('\r');
//   BufferSink out;
//   TuningSession session = ...; session.windows = &win; session.out = &out;
//   PreCropPanel(session, image, settings);
//   EXPECT_EQ(win.LastImage(kImageWindow).rows, 1);
//
// When the script is used up, the next PollKey throws ScriptExhausted (a
// test error, never a rectilux::Failure), so a panel that does not finish
// where the test expects ends the test at once instead of hanging.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tuning/window_layer.h"

namespace rectilux::tuning {

class ScriptExhausted : public std::logic_error {
 public:
  ScriptExhausted() : std::logic_error("scripted window layer: no more scripted polls") {}
};

// One user action delivered during a poll.
struct ScriptAction {
  enum class Kind { Drag, Close, Mouse };
  Kind kind = Kind::Drag;
  std::string name;                        // slider name (Drag) or window name (Close, Mouse)
  int value = 0;                           // Drag: new position, clamped to the slider's 0..max
  int event = 0, x = 0, y = 0, flags = 0;  // Mouse: cv::EVENT_* and position

  static ScriptAction Drag(const std::string& slider, int value);
  static ScriptAction Close(const std::string& window);
  // Delivered to the mouse handler of `window` (default: the image window);
  // ignored when no handler is installed.
  static ScriptAction Mouse(int event, int x, int y, int flags = 0,
                            const std::string& window = kImageWindow);
};

// One poll: the actions happen in order, then `key` is returned.
struct ScriptStep {
  std::vector<ScriptAction> actions;
  int key = kKeyNone;
};

class ScriptedLayer : public WindowLayer {
 public:
  // ---- Building the script: each call appends ONE poll ----
  ScriptedLayer& Poll(std::vector<ScriptAction> actions, int key = kKeyNone);
  ScriptedLayer& Key(int key);                                   // a key press
  ScriptedLayer& Idle(int polls = 1);                            // polls with no event
  ScriptedLayer& Drag(const std::string& slider, int value);     // slider moved by the user
  ScriptedLayer& Close(const std::string& window);               // close box clicked
  ScriptedLayer& Mouse(int event, int x, int y, int flags = 0);  // on the image window
  // Keys for convenience.
  ScriptedLayer& Enter() { return Key(13); }
  ScriptedLayer& Escape() { return Key(kKeyEscape); }
  // Steps not yet replayed.
  size_t pending() const { return script_.size() - next_; }

  // ---- Records ----
  struct Shown {
    std::string window;
    cv::Mat image;  // a deep copy of what was shown
  };
  struct SliderMade {
    std::string slider, window;
    int value = 0;  // start value after clamping
    int max = 0;
  };
  const std::vector<Shown>& shown() const { return shown_; }
  // Images shown in one window, oldest first.
  std::vector<cv::Mat> Images(const std::string& window) const;
  // The last image shown in `window`; an empty Mat when none was.
  cv::Mat LastImage(const std::string& window) const;
  // Every slider creation, recreations included, in call order.
  const std::vector<SliderMade>& sliders_made() const { return sliders_made_; }
  // Every call, one line each: "create <w>", "destroy <w>", "destroy all",
  // "show <w> <cols>x<rows>", "slider <s> <value>/<max>",
  // "set <s> <value>" (value after clamping), "move <w> <x> <y>",
  // "resize <w> <width> <height>", "mouse on <w>", "mouse off <w>",
  // "closed <w>" (a scripted Close), "poll <key>",
  // "fit <w> <cols>x<rows> beside <b>" (`b` empty when none),
  // "place <w> beside <anchor>".
  const std::vector<std::string>& log() const { return log_; }
  // Number of PollKey calls so far.
  int polls() const { return polls_; }

  // ---- Current state ----
  bool Exists(const std::string& window) const;
  // Names of the sliders now in `window`, in creation order.
  std::vector<std::string> SliderNames(const std::string& window) const;
  // Current value / maximum of a slider (also after its window closed: the
  // last value); throws std::out_of_range for an unknown slider.
  int SliderValue(const std::string& slider) const;
  int SliderMax(const std::string& slider) const;
  bool HasMouseHandler(const std::string& window) const;

  // ---- WindowLayer ----
  void CreateWindow(const std::string& name) override;
  void DestroyWindow(const std::string& name) override;
  void DestroyAllWindows() override;
  bool WindowExists(const std::string& name) override;
  void ShowImage(const std::string& name, const cv::Mat& image) override;
  void CreateSlider(const std::string& slider, const std::string& window, int value,
                    int max) override;
  int GetSlider(const std::string& slider, const std::string& window) override;
  void SetSlider(const std::string& slider, const std::string& window, int value) override;
  int PollKey(int delay_ms) override;
  void MoveWindow(const std::string& name, int x, int y) override;
  void ResizeWindow(const std::string& name, int width, int height) override;
  void SetMouseHandler(const std::string& name, MouseHandler handler) override;
  void FitWindow(const std::string& name, cv::Size image, const std::string& beside) override;
  void PlaceBeside(const std::string& name, const std::string& anchor) override;

 private:
  struct Slider {
    std::string window;
    int value = 0;
    int max = 0;
    bool live = false;  // false once its window is gone
  };
  void CloseWindow(const std::string& name);

  std::vector<ScriptStep> script_;
  size_t next_ = 0;
  int polls_ = 0;
  std::vector<std::string> windows_;       // open windows
  std::map<std::string, Slider> sliders_;  // by slider name
  std::vector<std::string> slider_order_;  // creation order of live sliders
  std::map<std::string, MouseHandler> mouse_;
  std::vector<Shown> shown_;
  std::vector<SliderMade> sliders_made_;
  std::vector<std::string> log_;
};

}  // namespace rectilux::tuning
