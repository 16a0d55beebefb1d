#include "tuning/highgui_layer.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/highgui.hpp>  // types and constants; the functions come from Highgui()
#include <opencv2/imgproc.hpp>

#include "common/dynamic_library.h"
#include "common/failure.h"
#include "tuning/arrange.h"
#include "tuning/qt_access.h"

// The build passes the window library's SONAME; the default is Debian's.
#ifndef RECTILUX_HIGHGUI_LIBRARY
#define RECTILUX_HIGHGUI_LIBRARY "libopencv_highgui.so.406"
#endif

namespace rectilux::tuning {
namespace detail {

namespace {

// Mangled names (g++ C++11 ABI) of the overloads whose types HighguiFunctions
// names, in member order.
#define RECTILUX_CV_STRING "RKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"
constexpr const char* kSymbols[] = {
    "_ZN2cv11namedWindowE" RECTILUX_CV_STRING "i",
    "_ZN2cv13destroyWindowE" RECTILUX_CV_STRING,
    "_ZN2cv17destroyAllWindowsEv",
    "_ZN2cv6imshowE" RECTILUX_CV_STRING "RKNS_11_InputArrayE",
    "_ZN2cv14createTrackbarE" RECTILUX_CV_STRING "S7_PiiPFviPvES9_",
    "_ZN2cv14getTrackbarPosE" RECTILUX_CV_STRING "S7_",
    "_ZN2cv14setTrackbarPosE" RECTILUX_CV_STRING "S7_i",
    "_ZN2cv9waitKeyExEi",
    "_ZN2cv10moveWindowE" RECTILUX_CV_STRING "ii",
    "_ZN2cv12resizeWindowE" RECTILUX_CV_STRING "ii",
    "_ZN2cv16setMouseCallbackE" RECTILUX_CV_STRING "PFviiiiPvES8_",
    "_ZN2cv17getWindowPropertyE" RECTILUX_CV_STRING "i",
    "_ZN2cv17setWindowPropertyE" RECTILUX_CV_STRING "id",
    "_ZN2cv18getWindowImageRectE" RECTILUX_CV_STRING,
};
#undef RECTILUX_CV_STRING

HighguiFunctions Load() {
  HighguiFunctions f;
  // Never closed: the window toolkit cannot be unloaded safely.
  void* found[std::size(kSymbols)] = {};
  if (!LoadSymbols(RECTILUX_HIGHGUI_LIBRARY, kSymbols, std::size(kSymbols), found)) return f;
  std::size_t i = 0;
  auto take = [&](auto& member) {
    member = reinterpret_cast<std::remove_reference_t<decltype(member)>>(found[i++]);
  };
  take(f.namedWindow);
  take(f.destroyWindow);
  take(f.destroyAllWindows);
  take(f.imshow);
  take(f.createTrackbar);
  take(f.getTrackbarPos);
  take(f.setTrackbarPos);
  take(f.waitKeyEx);
  take(f.moveWindow);
  take(f.resizeWindow);
  take(f.setMouseCallback);
  take(f.getWindowProperty);
  take(f.setWindowProperty);
  take(f.getWindowImageRect);
  f.loaded = true;
  return f;
}

}  // namespace

const HighguiFunctions* Highgui() {
  static const HighguiFunctions functions = Load();
  return functions.loaded ? &functions : nullptr;
}

const char* HighguiLibraryName() { return RECTILUX_HIGHGUI_LIBRARY; }

}  // namespace detail

namespace {

std::string SliderKey(const std::string& window, const std::string& slider) {
  return window + '\n' + slider;
}

// The window toolkit aborts the whole process when it cannot reach the X
// server. Before the first window, try a connection of our own (through the
// X client library the toolkit loads anyway) so that a missing display ends
// the run with a message instead. Other toolkit platforms are not checked.
bool DisplayReachable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) return true;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return true;  // cannot tell; let the toolkit try
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool ok = true;
  if (connect && has_error && disconnect) {
    void* connection = connect(nullptr, nullptr);
    ok = connection && has_error(connection) == 0;
    if (connection) disconnect(connection);
  }
  dlclose(xcb);
  return ok;
}

}  // namespace

// True while the window is open: a window closed with its close box still
// answers property queries but is no longer visible; a window that never
// existed (or was destroyed) makes the query fail or answer negative.
bool HighguiLayer::Visible(const std::string& name) {
  try {
    return Gui().getWindowProperty(name, cv::WND_PROP_VISIBLE) >= 1.0;
  } catch (const cv::Exception&) {
    return false;
  }
}

HighguiLayer::HighguiLayer(const detail::HighguiFunctions& functions)
    : gui_(&functions), toolkit_(false) {}

HighguiLayer::HighguiLayer() {
  if (!DisplayReachable()) throw Failure::Error("Error: could not open a window (no display)");
  // The window toolkit writes warnings (for example about a missing runtime
  // directory) to the error stream; show mode must keep the standard streams
  // to the program's own lines, so every toolkit log category is switched off.
  setenv("QT_LOGGING_RULES", "*=false", 1);
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  // The window library (and with it the toolkit) is loaded only now, so that
  // runs without windows never map it.
  gui_ = detail::Highgui();
  if (gui_ == nullptr) throw Failure::Error("Error: could not open a window (no window library)");
}

HighguiLayer::~HighguiLayer() {
  try {
    for (auto& [name, slot] : mouse_) Gui().setMouseCallback(name, nullptr, nullptr);
  } catch (const cv::Exception&) {
  }
}

int HighguiLayer::MapKey(int code) {
  switch (code) {
    case 0xff51:
    case 0xff96:
      return kKeyLeft;  // Left, keypad Left
    case 0xff52:
    case 0xff97:
      return kKeyUp;
    case 0xff53:
    case 0xff98:
      return kKeyRight;
    case 0xff54:
    case 0xff99:
      return kKeyDown;
    case 0xff08:
      return kKeyBackspace;
    default:
      return code;  // Windows arrow codes already are the kKey* codes
  }
}

bool HighguiLayer::IsModifierKey(int code) {
  switch (code) {
    case 0xfe01:  // ISO_Lock
    case 0xfe02:  // ISO_Level2_Latch
    case 0xfe03:  // ISO_Level3_Shift (AltGr)
    case 0xfe04:  // ISO_Level3_Latch
    case 0xfe05:  // ISO_Level3_Lock
    case 0xfe06:  // ISO_Group_Latch
    case 0xfe07:  // ISO_Group_Lock
    case 0xfe08:  // ISO_Next_Group
    case 0xfe09:  // ISO_Next_Group_Lock
    case 0xfe0a:  // ISO_Prev_Group
    case 0xfe0b:  // ISO_Prev_Group_Lock
    case 0xfe0c:  // ISO_First_Group
    case 0xfe0d:  // ISO_First_Group_Lock
    case 0xfe0e:  // ISO_Last_Group
    case 0xfe0f:  // ISO_Last_Group_Lock
    case 0xfe11:  // ISO_Level5_Shift
    case 0xfe12:  // ISO_Level5_Latch
    case 0xfe13:  // ISO_Level5_Lock
    case 0xff7e:  // Mode_switch
    case 0xff7f:  // Num_Lock
    case 0xff14:  // Scroll_Lock
      return true;
    default:
      // Shift_L, Shift_R, Control_L, Control_R, Caps_Lock, Shift_Lock,
      // Meta_L, Meta_R, Alt_L, Alt_R, Super_L, Super_R, Hyper_L, Hyper_R.
      return code >= 0xffe1 && code <= 0xffee;
  }
}

void HighguiLayer::CreateWindow(const std::string& name) {
  if (Visible(name)) return;
  try {
    // A window closed by the user still exists for highgui; it has to be
    // destroyed before it can be created again.
    Gui().destroyWindow(name);
  } catch (const cv::Exception&) {
  }
  DropSliders(name);
  // The plain window style: a resizable window whose image is scaled, as
  // flags 0 give elsewhere, but without the toolbar, status bar, context menu
  // and keyboard shortcuts (save, zoom, pan) that flags 0 add under Qt and
  // that would take keys and the right button away from the panels.
  Gui().namedWindow(name, cv::WINDOW_NORMAL | cv::WINDOW_KEEPRATIO | cv::WINDOW_GUI_NORMAL);
  if (toolkit_) detail::KeepFocusOnWindow(name);
}

void HighguiLayer::DestroyWindow(const std::string& name) {
  try {
    Gui().destroyWindow(name);
  } catch (const cv::Exception&) {
  }
  DropSliders(name);
  mouse_.erase(name);
}

void HighguiLayer::DestroyAllWindows() {
  try {
    Gui().destroyAllWindows();
  } catch (const cv::Exception&) {
  }
  for (auto& [key, s] : sliders_) s.live = false;
  mouse_.clear();
}

// The trackbars of `window` are gone; their last values stay readable.
void HighguiLayer::DropSliders(const std::string& window) {
  for (auto& [key, s] : sliders_)
    if (s.window == window) s.live = false;
}

bool HighguiLayer::WindowExists(const std::string& name) { return Visible(name); }

void HighguiLayer::ShowImage(const std::string& name, const cv::Mat& image) {
  if (image.empty()) return;
  // Qt's image view writes each pixel's value over the picture once a pixel
  // covers 30 screen pixels, so the 1 x 1 black image of a parameter window
  // would show a grey "0". A tiny image is shown enlarged (each pixel
  // repeated), which looks the same, except in a window with a mouse
  // handler, whose positions must stay the image's own pixels.
  constexpr int kSmall = 128;
  const int shorter = std::min(image.cols, image.rows);
  if (shorter < kSmall && mouse_.count(name) == 0 && image.dims == 2) {
    const int factor =
        std::min((kSmall + shorter - 1) / shorter, 4096 / std::max(image.cols, image.rows));
    if (factor > 1) {
      cv::Mat larger;
      cv::resize(image, larger, cv::Size(), factor, factor, cv::INTER_NEAREST);
      Gui().imshow(name, larger);
      return;
    }
  }
  Gui().imshow(name, image);
}

void HighguiLayer::CreateSlider(const std::string& slider, const std::string& window, int value,
                                int max) {
  SliderState& s = sliders_[SliderKey(window, slider)];
  s.max = std::max(0, max);
  s.value = std::clamp(value, 0, s.max);
  s.window = window;
  s.live = true;
  // No value pointer: highgui warns about that form; the position is set and
  // read through the trackbar calls instead.
  Gui().createTrackbar(slider, window, nullptr, s.max, nullptr, nullptr);
  Gui().setTrackbarPos(slider, window, s.value);
  // A slider holding the focus would take the arrow keys (and Page Up, Page
  // Down, Home, End) for itself; the panel steps its focused slider instead.
  if (toolkit_) detail::KeepFocusOnWindow(window);
}

int HighguiLayer::GetSlider(const std::string& slider, const std::string& window) {
  auto it = sliders_.find(SliderKey(window, slider));
  if (it == sliders_.end()) return 0;
  if (it->second.live && Visible(window)) {
    try {
      it->second.value = std::clamp(Gui().getTrackbarPos(slider, window), 0, it->second.max);
    } catch (const cv::Exception&) {
    }
  }
  return it->second.value;
}

void HighguiLayer::SetSlider(const std::string& slider, const std::string& window, int value) {
  auto it = sliders_.find(SliderKey(window, slider));
  if (it == sliders_.end()) return;
  it->second.value = std::clamp(value, 0, it->second.max);
  if (it->second.live && Visible(window)) {
    try {
      Gui().setTrackbarPos(slider, window, it->second.value);
    } catch (const cv::Exception&) {
    }
  }
}

int HighguiLayer::PollKey(int delay_ms) {
  const int code = Gui().waitKeyEx(delay_ms);
  // A modifier or lock key pressed on its own is no key: it must neither
  // accept a panel nor close a viewer (Shift of an upper-case letter, Alt of
  // Alt + click).
  return IsModifierKey(code) ? kKeyNone : MapKey(code);
}

void HighguiLayer::MoveWindow(const std::string& name, int x, int y) {
  try {
    Gui().moveWindow(name, x, y);
  } catch (const cv::Exception&) {
  }
}

void HighguiLayer::ResizeWindow(const std::string& name, int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  try {
    // The window size includes whatever lies around the image area (the
    // sliders of a parameter window). With the aspect ratio released, the
    // image rectangle is the whole image area, which measures the rest; the
    // window is then resized once more so that the image area itself is
    // width x height pixels.
    Gui().setWindowProperty(name, cv::WND_PROP_ASPECT_RATIO, cv::WINDOW_FREERATIO);
    Gui().resizeWindow(name, width, height);
    const cv::Rect area = Gui().getWindowImageRect(name);
    if (area.width > 0 && area.height > 0 && (area.width != width || area.height != height))
      Gui().resizeWindow(name, 2 * width - area.width, 2 * height - area.height);
    Gui().setWindowProperty(name, cv::WND_PROP_ASPECT_RATIO, cv::WINDOW_KEEPRATIO);
  } catch (const cv::Exception&) {
  }
}

void HighguiLayer::OnMouse(int event, int x, int y, int flags, void* user) {
  auto* slot = static_cast<MouseSlot*>(user);
  if (slot && slot->handler) slot->handler(event, x, y, flags);
}

void HighguiLayer::SetMouseHandler(const std::string& name, MouseHandler handler) {
  if (handler) {
    auto slot = std::make_unique<MouseSlot>();
    slot->handler = std::move(handler);
    try {
      Gui().setMouseCallback(name, &HighguiLayer::OnMouse, slot.get());
    } catch (const cv::Exception&) {
      // Not installed: highgui keeps the handler it had, so its slot stays.
      return;
    }
    mouse_[name] = std::move(slot);  // highgui no longer calls the old slot
    return;
  }
  try {
    if (Visible(name)) Gui().setMouseCallback(name, nullptr, nullptr);
  } catch (const cv::Exception&) {
  }
  mouse_.erase(name);
}

void HighguiLayer::FitWindow(const std::string& name, cv::Size image, const std::string& beside) {
  if (!toolkit_) return;
  const std::optional<cv::Rect> screen = detail::ScreenWorkArea(name);
  if (!screen) return;
  int room = 0;
  if (!beside.empty()) {
    if (const std::optional<cv::Rect> other = detail::WindowFrame(beside))
      room = other->width + kWindowGap;
  }
  // A window of the plain style without sliders is all image area, so the
  // window size is the area size (the window's layout, which ResizeWindow
  // measures, may not have caught up yet with a window this new). The
  // decorations around it are known once it has a size: size it as if there
  // were none, measure the frame, and size it again.
  try {
    const cv::Size area = FitImageArea(image, *screen, cv::Size(), room);
    Gui().resizeWindow(name, area.width, area.height);
    if (const std::optional<cv::Rect> frame = detail::WindowFrame(name)) {
      const cv::Size extra(frame->width - area.width, frame->height - area.height);
      const cv::Size again = FitImageArea(image, *screen, extra, room);
      if (again != area) Gui().resizeWindow(name, again.width, again.height);
    }
    Gui().moveWindow(name, screen->x, screen->y);
  } catch (const cv::Exception&) {
  }
}

void HighguiLayer::PlaceBeside(const std::string& name, const std::string& anchor) {
  if (!toolkit_) return;
  const std::optional<cv::Rect> anchor_frame = detail::WindowFrame(anchor);
  const std::optional<cv::Rect> frame = detail::WindowFrame(name);
  if (!anchor_frame || !frame) return;
  const cv::Rect screen = detail::ScreenWorkArea(anchor).value_or(cv::Rect(0, 0, 1 << 20, 1 << 20));
  const cv::Point at = BesidePosition(*anchor_frame, frame->size(), screen);
  MoveWindow(name, at.x, at.y);
}

cv::Size HighguiLayer::ScreenSize() {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return cv::Size();
  using Open = void* (*)(const char*);
  using Screen = int (*)(void*);
  using Extent = int (*)(void*, int);
  using Close = int (*)(void*);
  auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
  auto screen = reinterpret_cast<Screen>(dlsym(x11, "XDefaultScreen"));
  auto width = reinterpret_cast<Extent>(dlsym(x11, "XDisplayWidth"));
  auto height = reinterpret_cast<Extent>(dlsym(x11, "XDisplayHeight"));
  auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
  cv::Size size;
  if (open && screen && width && height && close) {
    if (void* display = open(nullptr)) {
      const int s = screen(display);
      size = cv::Size(width(display, s), height(display, s));
      close(display);
    }
  }
  dlclose(x11);
  return size;
}

std::unique_ptr<WindowLayer> MakeHighguiLayer() { return std::make_unique<HighguiLayer>(); }

}  // namespace rectilux::tuning
