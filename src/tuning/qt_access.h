// A few calls into the Qt widgets behind highgui's windows, for what
// highgui's own interface cannot do: keeping the keyboard focus on the
// window itself, and reading window frames and the screen's work area.
//
// Nothing here links Qt. The functions are looked up in the Qt libraries
// that highgui has already loaded (dlopen with RTLD_NOLOAD), so a batch run
// never maps them, and a highgui built on another toolkit simply makes every
// call report "not available".
#pragma once

#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace rectilux::tuning::detail {

// Gives every widget inside the highgui window `name` (its image view, the
// sliders and their labels) the focus policy "no focus", so that keys always
// reach the window's own key handler, the one cv::waitKeyEx reads: a click
// in the image view no longer lets the view keep the arrow keys, Page Up and
// Page Down for scrolling, and Tab no longer moves the focus into it. False
// when the window or the toolkit functions are not found.
bool KeepFocusOnWindow(const std::string& name);

// The outer frame of the window (decorations included), in screen pixels.
std::optional<cv::Rect> WindowFrame(const std::string& name);

// The work area (the screen minus panels and docks) of the screen that shows
// the window, or of the primary screen when `name` is empty or not found.
std::optional<cv::Rect> ScreenWorkArea(const std::string& name);

}  // namespace rectilux::tuning::detail
