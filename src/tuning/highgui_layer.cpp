#include "tuning/highgui_layer.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/highgui.hpp>

#include "common/failure.h"

namespace rectilux::tuning {
namespace {

std::string SliderKey(const std::string& window, const std::string& slider) {
  return window + '\n' + slider;
}

// True while the window is open: a window closed with its close box still
// answers property queries but is no longer visible; a window that never
// existed (or was destroyed) makes the query fail or answer negative.
bool Visible(const std::string& name) {
  try {
    return cv::getWindowProperty(name, cv::WND_PROP_VISIBLE) >= 1.0;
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
}

HighguiLayer::~HighguiLayer() {
  try {
    for (auto& [name, slot] : mouse_) cv::setMouseCallback(name, nullptr, nullptr);
  } catch (const cv::Exception&) {
  }
}

int HighguiLayer::MapKey(int code) {
  switch (code) {
    case 0xff51: return kKeyLeft;
    case 0xff52: return kKeyUp;
    case 0xff53: return kKeyRight;
    case 0xff54: return kKeyDown;
    default: return code;  // Windows arrow codes already are the kKey* codes
  }
}

void HighguiLayer::CreateWindow(const std::string& name) {
  if (Visible(name)) return;
  try {
    // A window closed by the user still exists for highgui; it has to be
    // destroyed before it can be created again.
    cv::destroyWindow(name);
  } catch (const cv::Exception&) {
  }
  DropSliders(name);
  cv::namedWindow(name, 0);
}

void HighguiLayer::DestroyWindow(const std::string& name) {
  try {
    cv::destroyWindow(name);
  } catch (const cv::Exception&) {
  }
  DropSliders(name);
  mouse_.erase(name);
}

void HighguiLayer::DestroyAllWindows() {
  try {
    cv::destroyAllWindows();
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
  cv::imshow(name, image);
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
  cv::createTrackbar(slider, window, nullptr, s.max);
  cv::setTrackbarPos(slider, window, s.value);
}

int HighguiLayer::GetSlider(const std::string& slider, const std::string& window) {
  auto it = sliders_.find(SliderKey(window, slider));
  if (it == sliders_.end()) return 0;
  if (it->second.live && Visible(window)) {
    try {
      it->second.value = std::clamp(cv::getTrackbarPos(slider, window), 0, it->second.max);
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
      cv::setTrackbarPos(slider, window, it->second.value);
    } catch (const cv::Exception&) {
    }
  }
}

int HighguiLayer::PollKey(int delay_ms) { return MapKey(cv::waitKeyEx(delay_ms)); }

void HighguiLayer::MoveWindow(const std::string& name, int x, int y) {
  try {
    cv::moveWindow(name, x, y);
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
    cv::setWindowProperty(name, cv::WND_PROP_ASPECT_RATIO, cv::WINDOW_FREERATIO);
    cv::resizeWindow(name, width, height);
    const cv::Rect area = cv::getWindowImageRect(name);
    if (area.width > 0 && area.height > 0 && (area.width != width || area.height != height))
      cv::resizeWindow(name, 2 * width - area.width, 2 * height - area.height);
    cv::setWindowProperty(name, cv::WND_PROP_ASPECT_RATIO, cv::WINDOW_KEEPRATIO);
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
      cv::setMouseCallback(name, &HighguiLayer::OnMouse, slot.get());
      mouse_[name] = std::move(slot);
    } else {
      if (Visible(name)) cv::setMouseCallback(name, nullptr, nullptr);
      mouse_.erase(name);
    }
  } catch (const cv::Exception&) {
    if (!handler) mouse_.erase(name);
  }
}

std::unique_ptr<WindowLayer> MakeHighguiLayer() { return std::make_unique<HighguiLayer>(); }

}  // namespace rectilux::tuning
