// The small window-system interface that show mode talks to. The program
// uses the highgui implementation; tests use a scripted one that replays
// events and records what was shown.
#pragma once

#include <functional>
#include <string>

#include <opencv2/core.hpp>

namespace rectilux::tuning {

// Key codes as the panels see them, whatever the window system delivers.
// Letters and other keys arrive as their character codes.
constexpr int kKeyNone = -1;
constexpr int kKeyEscape = 27;
constexpr int kKeyLeft = 0x250000;
constexpr int kKeyUp = 0x260000;
constexpr int kKeyRight = 0x270000;
constexpr int kKeyDown = 0x280000;
constexpr int kKeyBackspace = 8;

// Fixed window titles.
inline const char* const kImageWindow = "Press any key - Rectilux";
inline const char* const kParamWindow = "Set parameters - Rectilux";

// Mouse event and flag values are OpenCV's (cv::EVENT_*, cv::EVENT_FLAG_*).
using MouseHandler = std::function<void(int event, int x, int y, int flags)>;

class WindowLayer {
 public:
  virtual ~WindowLayer() = default;
  // Creates a resizable window in which the image is scaled to the window;
  // creating an existing, still open window does nothing.
  virtual void CreateWindow(const std::string& name) = 0;
  virtual void DestroyWindow(const std::string& name) = 0;
  virtual void DestroyAllWindows() = 0;
  // False once the window was destroyed or closed by the user.
  virtual bool WindowExists(const std::string& name) = 0;
  virtual void ShowImage(const std::string& name, const cv::Mat& image) = 0;
  // A slider from 0 to `max`, starting at `value`, no callback.
  virtual void CreateSlider(const std::string& slider, const std::string& window, int value,
                            int max) = 0;
  virtual int GetSlider(const std::string& slider, const std::string& window) = 0;
  // Sets the slider position, clamped to 0..max.
  virtual void SetSlider(const std::string& slider, const std::string& window, int value) = 0;
  // Waits up to `delay_ms` milliseconds for a key, delivering window events
  // (slider drags, mouse, closing) meanwhile; returns a kKey* code, a
  // character code, or kKeyNone.
  virtual int PollKey(int delay_ms) = 0;
  virtual void MoveWindow(const std::string& name, int x, int y) = 0;
  // Makes the image area `width` x `height`.
  virtual void ResizeWindow(const std::string& name, int width, int height) = 0;
  // Installs (or with an empty handler removes) the mouse handler.
  virtual void SetMouseHandler(const std::string& name, MouseHandler handler) = 0;

  // Window placement where -show_win does not rule (tuning/arrange.h has
  // the rules). Both do nothing where the window system cannot tell the
  // screen or the window frames.
  // Sizes the image area of `name` for an image of `image` pixels (its own
  // size, scaled down to fit the screen, leaving room beside the window for
  // the open window `beside`, if any) and moves it to the screen's top-left.
  virtual void FitWindow(const std::string& name, cv::Size image, const std::string& beside) {
    (void)name, (void)image, (void)beside;
  }
  // Moves `name` beside `anchor` so that the two do not overlap.
  virtual void PlaceBeside(const std::string& name, const std::string& anchor) {
    (void)name, (void)anchor;
  }
  // Size of the screen in pixels; empty when the layer cannot tell.
  virtual cv::Size ScreenSize() { return cv::Size(); }
};

}  // namespace rectilux::tuning
