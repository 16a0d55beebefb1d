#include "tuning/qt_access.h"

#include <dlfcn.h>

#ifndef RECTILUX_HIGHGUI_LIBRARY
#define RECTILUX_HIGHGUI_LIBRARY "libopencv_highgui.so.406"
#endif

namespace rectilux::tuning::detail {
namespace {

// Qt's QRect: inclusive corners. Trivially copyable, so a function returning
// it by value returns it in registers, as this struct is returned.
struct QtRect {
  int x1, y1, x2, y2;
};

// Qt::NoFocus.
constexpr int kQtNoFocus = 0;

// The functions used. Qt's non-virtual member functions are called as plain
// functions whose first argument is the object (the C++ ABI of the platform);
// the symbol names are those of Qt 5's stable ABI.
struct QtFunctions {
  void* (*window_handle)(const char*) = nullptr;        // highgui: cvGetWindowHandle
  void* (*next_in_focus_chain)(const void*) = nullptr;  // QWidget::nextInFocusChain
  void (*set_focus_policy)(void*, int) = nullptr;       // QWidget::setFocusPolicy
  QtRect (*frame_geometry)(const void*) = nullptr;      // QWidget::frameGeometry
  void* (*widget_screen)(const void*) = nullptr;        // QWidget::screen (Qt 5.14)
  void* (*primary_screen)() = nullptr;                  // QGuiApplication::primaryScreen
  QtRect (*available_geometry)(const void*) = nullptr;  // QScreen::availableGeometry
};

// A symbol of a library that is already loaded; null otherwise.
void* Loaded(const char* library, const char* symbol) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  void* found = dlsym(handle, symbol);
  dlclose(handle);  // only drops the reference taken above
  return found;
}

template <typename F>
void Take(F& member, const char* library, const char* symbol) {
  member = reinterpret_cast<F>(Loaded(library, symbol));
}

// Looked up on every call while highgui has not yet loaded the toolkit (the
// first window loads it), then kept.
const QtFunctions& Qt() {
  static QtFunctions f;
  static bool complete = false;
  if (complete) return f;
  Take(f.window_handle, RECTILUX_HIGHGUI_LIBRARY, "cvGetWindowHandle");
  Take(f.next_in_focus_chain, "libQt5Widgets.so.5", "_ZNK7QWidget16nextInFocusChainEv");
  Take(f.set_focus_policy, "libQt5Widgets.so.5", "_ZN7QWidget14setFocusPolicyEN2Qt11FocusPolicyE");
  Take(f.frame_geometry, "libQt5Widgets.so.5", "_ZNK7QWidget13frameGeometryEv");
  Take(f.widget_screen, "libQt5Widgets.so.5", "_ZNK7QWidget6screenEv");
  Take(f.primary_screen, "libQt5Gui.so.5", "_ZN15QGuiApplication13primaryScreenEv");
  Take(f.available_geometry, "libQt5Gui.so.5", "_ZNK7QScreen17availableGeometryEv");
  complete = f.window_handle && f.next_in_focus_chain && f.set_focus_policy && f.frame_geometry &&
             f.primary_screen && f.available_geometry;
  return f;
}

// The QWidget of a highgui window (highgui's window class derives from
// QWidget alone, so the handle is the widget), or null.
void* Widget(const std::string& name) {
  const QtFunctions& f = Qt();
  if (name.empty() || f.window_handle == nullptr) return nullptr;
  try {
    return f.window_handle(name.c_str());
  } catch (...) {  // highgui reports a bad name with an exception
    return nullptr;
  }
}

cv::Rect ToRect(const QtRect& r) { return cv::Rect(r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1); }

}  // namespace

bool KeepFocusOnWindow(const std::string& name) {
  const QtFunctions& f = Qt();
  void* window = Widget(name);
  if (window == nullptr || f.next_in_focus_chain == nullptr || f.set_focus_policy == nullptr)
    return false;
  // The focus chain of a window is a ring through all its widgets; the bound
  // only guards against a ring that does not come back.
  void* widget = f.next_in_focus_chain(window);
  for (int i = 0; widget != nullptr && widget != window && i < 10000; ++i) {
    f.set_focus_policy(widget, kQtNoFocus);
    widget = f.next_in_focus_chain(widget);
  }
  return true;
}

std::optional<cv::Rect> WindowFrame(const std::string& name) {
  const QtFunctions& f = Qt();
  void* window = Widget(name);
  if (window == nullptr || f.frame_geometry == nullptr) return std::nullopt;
  const cv::Rect frame = ToRect(f.frame_geometry(window));
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  return frame;
}

std::optional<cv::Rect> ScreenWorkArea(const std::string& name) {
  const QtFunctions& f = Qt();
  if (f.available_geometry == nullptr) return std::nullopt;
  void* screen = nullptr;
  void* window = Widget(name);
  if (window != nullptr && f.widget_screen != nullptr) screen = f.widget_screen(window);
  if (screen == nullptr && f.primary_screen != nullptr) screen = f.primary_screen();
  if (screen == nullptr) return std::nullopt;
  const cv::Rect area = ToRect(f.available_geometry(screen));
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

}  // namespace rectilux::tuning::detail
