// The window layer of the program: OpenCV highgui windows (the Qt backend
// on Debian). Maps the window system's key codes onto the kKey* codes,
// keeps the last known slider values so that a slider of a closed window can
// still be read, and keeps library chatter off the standard streams. The
// highgui library is not linked: it is loaded with dlopen when the first
// layer is made, so batch runs never map it or the window toolkit.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <opencv2/highgui.hpp>

#include "tuning/window_layer.h"

namespace rectilux::tuning {

namespace detail {

// The highgui functions the layer calls, with the types of the overloads used.
struct HighguiFunctions {
  bool loaded = false;
  void (*namedWindow)(const std::string&, int) = nullptr;
  void (*destroyWindow)(const std::string&) = nullptr;
  void (*destroyAllWindows)() = nullptr;
  void (*imshow)(const std::string&, const cv::_InputArray&) = nullptr;
  int (*createTrackbar)(const std::string&, const std::string&, int*, int, cv::TrackbarCallback,
                        void*) = nullptr;
  int (*getTrackbarPos)(const std::string&, const std::string&) = nullptr;
  void (*setTrackbarPos)(const std::string&, const std::string&, int) = nullptr;
  int (*waitKeyEx)(int) = nullptr;
  void (*moveWindow)(const std::string&, int, int) = nullptr;
  void (*resizeWindow)(const std::string&, int, int) = nullptr;
  void (*setMouseCallback)(const std::string&, cv::MouseCallback, void*) = nullptr;
  double (*getWindowProperty)(const std::string&, int) = nullptr;
  void (*setWindowProperty)(const std::string&, int, double) = nullptr;
  cv::Rect (*getWindowImageRect)(const std::string&) = nullptr;
};

// Loads the highgui library on the first call; null when it or one of the
// functions cannot be found (later calls return the same).
const HighguiFunctions* Highgui();

// The file name under which the highgui library is loaded.
const char* HighguiLibraryName();

}  // namespace detail

class HighguiLayer : public WindowLayer {
 public:
  // Quietens the window toolkit's and OpenCV's own log output; must exist
  // before the first window is created.
  HighguiLayer();
  // A layer over the given functions (tests pass stand-ins); no display
  // check, no log settings, no calls into the window toolkit itself.
  explicit HighguiLayer(const detail::HighguiFunctions& functions);
  ~HighguiLayer() override;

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

  // Asks the X server (through the X client library, loaded on demand).
  cv::Size ScreenSize() override;

  // Maps a code from cv::waitKeyEx onto the kKey* codes: X11/Qt arrow codes
  // (0xff51..0xff54), the keypad arrows (0xff96..0xff99) and Windows arrow
  // codes (0x250000..0x280000) become the arrows, the X BackSpace keysym
  // (0xff08) becomes kKeyBackspace (Qt already delivers 8); every other code
  // is returned as it is.
  static int MapKey(int code);
  // True for the X11 key codes of modifier and lock keys (Shift, Ctrl, Alt,
  // Meta, Super, Hyper, Caps/Num/Scroll Lock, AltGr and the other ISO level
  // and group keys), which the window toolkit reports like any other key.
  static bool IsModifierKey(int code);

 private:
  struct SliderState {
    std::string window;
    int value = 0;  // last known position
    int max = 0;
    bool live = false;  // the trackbar exists in the open window
  };
  struct MouseSlot {
    MouseHandler handler;
  };
  const detail::HighguiFunctions& Gui() const { return *gui_; }
  bool Visible(const std::string& name);
  void DropSliders(const std::string& window);
  static void OnMouse(int event, int x, int y, int flags, void* user);

  const detail::HighguiFunctions* gui_ = nullptr;
  bool toolkit_ = true;                         // the functions are highgui's own, over Qt
  std::map<std::string, SliderState> sliders_;  // keyed by window + '\n' + slider
  std::map<std::string, std::unique_ptr<MouseSlot>> mouse_;
};

// The program's window layer (a HighguiLayer).
std::unique_ptr<WindowLayer> MakeHighguiLayer();

}  // namespace rectilux::tuning
