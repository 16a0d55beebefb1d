#include "tuning/highgui_layer.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/highgui.hpp>  // types and constants; the functions come from Highgui()

#include "common/dynamic_library.h"
#include "common/failure.h"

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

// The window library's functions. Only called by a HighguiLayer, whose
// constructor made sure that the library is loaded.
const detail::HighguiFunctions& Gui() { return *detail::Highgui(); }

std::string SliderKey(const std::string& window, const std::string& slider) {
  return window + '\n' + slider;
}

// True while the window is open: a window closed with its close box still
// answers property queries but is no longer visible; a window that never
// existed (or was destroyed) makes the query fail or answer negative.
bool Visible(const std::string& name) {
  try {
    return Gui().getWindowProperty(name, cv::WND_PROP_VISIBLE) >= 1.0;
  } catch (const cv::Exception&) {
    return false;
  }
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

HighguiLayer::HighguiLayer() {
  if (!DisplayReachable()) throw Failure::Error("Error: could not open a window (no display)");
  // The window toolkit writes warnings (for example about a missing runtime
  // directory) to the error stream; show mode must keep the standard streams
  // to the program's own lines, so every toolkit log category is switched off.
  setenv("QT_LOGGING_RULES", "*=false", 1);
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  // The window library (and with it the toolkit) is loaded only now, so that
  // runs without windows never map it.
  if (detail::Highgui() == nullptr) {
    throw Failure::Error("Error: could not open a window (no window library)");
  }
}

HighguiLayer::~HighguiLayer() {
  try {
    for (auto& [name, slot] : mouse_) Gui().setMouseCallback(name, nullptr, nullptr);
  } catch (const cv::Exception&) {
  }
}

int HighguiLayer::MapKey(int code) {
  switch (code) {
    case 0xff51: return kKeyLeft;
    case 0xff52: return kKeyUp;
    case 0xff53: return kKeyRight;
    case 0xff54: return kKeyDown;
    case 0xff08: return kKeyBackspace;
    default: return code;  // Windows arrow codes already are the kKey* codes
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
  Gui().namedWindow(name, 0);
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

int HighguiLayer::PollKey(int delay_ms) { return MapKey(Gui().waitKeyEx(delay_ms)); }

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
    // The window size includes the tool and status bars around the image
    // area. With the aspect ratio released, the image rectangle is the whole
    // image area, which measures the bars; the window is then resized once
    // more so that the image area itself is width x height pixels.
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
  try {
    if (handler) {
      auto slot = std::make_unique<MouseSlot>();
      slot->handler = std::move(handler);
      Gui().setMouseCallback(name, &HighguiLayer::OnMouse, slot.get());
      mouse_[name] = std::move(slot);
    } else {
      if (Visible(name)) Gui().setMouseCallback(name, nullptr, nullptr);
      mouse_.erase(name);
    }
  } catch (const cv::Exception&) {
    if (!handler) mouse_.erase(name);
  }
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
