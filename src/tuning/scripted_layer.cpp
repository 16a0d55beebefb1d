/*
 * Replays scripted polls in place of a real window system and records the calls made on it. The
 * building methods all end in Poll, which appends one step; PollKey uses up one step per call,
 * applies its actions to the windows, sliders and mouse handlers kept here, and returns its key.
 * Program calls change the same state, and both a destroyed and a user-closed window are removed
 * through CloseWindow. The log keeps calls and scripted events in one sequence, so a test can
 * check their order.
 */
#include "tuning/scripted_layer.h"

#include <algorithm>

namespace rectilux::tuning {

ScriptAction ScriptAction::Drag(const std::string& slider, int value) {
  ScriptAction a;
  a.kind = Kind::Drag;
  a.name = slider;
  a.value = value;
  return a;
}

ScriptAction ScriptAction::Close(const std::string& window) {
  ScriptAction a;
  a.kind = Kind::Close;
  a.name = window;
  return a;
}

ScriptAction ScriptAction::Mouse(int event, int x, int y, int flags, const std::string& window) {
  ScriptAction a;
  a.kind = Kind::Mouse;
  a.name = window;
  a.event = event;
  a.x = x;
  a.y = y;
  a.flags = flags;
  return a;
}

// Steps are read by index, so more can be appended after replay has begun.
ScriptedLayer& ScriptedLayer::Poll(std::vector<ScriptAction> actions, int key) {
  script_.push_back(ScriptStep{std::move(actions), key});
  return *this;
}
ScriptedLayer& ScriptedLayer::Key(int key) { return Poll({}, key); }
ScriptedLayer& ScriptedLayer::Idle(int polls) {
  for (int i = 0; i < polls; ++i) Poll({}, kKeyNone);
  return *this;
}
ScriptedLayer& ScriptedLayer::Drag(const std::string& slider, int value) {
  return Poll({ScriptAction::Drag(slider, value)});
}
ScriptedLayer& ScriptedLayer::Close(const std::string& window) {
  return Poll({ScriptAction::Close(window)});
}
// Goes to the default image window; for another window, such as the review window, pass
// ScriptAction::Mouse with its name to Poll.
ScriptedLayer& ScriptedLayer::Mouse(int event, int x, int y, int flags) {
  return Poll({ScriptAction::Mouse(event, x, y, flags)});
}

// The returned matrices share pixels with the records, so a test that draws on one changes the
// record too.
std::vector<cv::Mat> ScriptedLayer::Images(const std::string& window) const {
  std::vector<cv::Mat> out;
  for (const Shown& s : shown_)
    if (s.window == window) out.push_back(s.image);
  return out;
}

cv::Mat ScriptedLayer::LastImage(const std::string& window) const {
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
    if (it->window == window) return it->image;
  return cv::Mat();
}

bool ScriptedLayer::Exists(const std::string& window) const {
  return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

std::vector<std::string> ScriptedLayer::SliderNames(const std::string& window) const {
  std::vector<std::string> out;
  for (const std::string& name : slider_order_) {
    const Slider& s = sliders_.at(name);
    if (s.live && s.window == window) out.push_back(name);
  }
  return out;
}

int ScriptedLayer::SliderValue(const std::string& slider) const {
  return sliders_.at(slider).value;
}
int ScriptedLayer::SliderMax(const std::string& slider) const { return sliders_.at(slider).max; }

bool ScriptedLayer::HasMouseHandler(const std::string& window) const {
  auto it = mouse_.find(window);
  return it != mouse_.end() && static_cast<bool>(it->second);
}

void ScriptedLayer::CreateWindow(const std::string& name) {
  log_.push_back("create " + name);
  // The call is logged each time, but a window is listed once, so recreating an open one keeps its
  // sliders and handler.
  if (!Exists(name)) windows_.push_back(name);
}

// Removes a window with its sliders and mouse handler (destroyed or closed).
void ScriptedLayer::CloseWindow(const std::string& name) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), name), windows_.end());
  // Sliders are marked before the order list is filtered, because the filter tests `live`. Their
  // map entries stay, which keeps the last values readable after the window is gone.
  for (auto& [slider, s] : sliders_)
    if (s.window == name) s.live = false;
  slider_order_.erase(std::remove_if(slider_order_.begin(), slider_order_.end(),
                                     [&](const std::string& n) { return !sliders_.at(n).live; }),
                      slider_order_.end());
  mouse_.erase(name);
}

void ScriptedLayer::DestroyWindow(const std::string& name) {
  log_.push_back("destroy " + name);
  CloseWindow(name);
}

void ScriptedLayer::DestroyAllWindows() {
  log_.push_back("destroy all");
  // CloseWindow erases from windows_, so the loop runs over a copy.
  const std::vector<std::string> open = windows_;
  for (const std::string& w : open) CloseWindow(w);
}

bool ScriptedLayer::WindowExists(const std::string& name) { return Exists(name); }

void ScriptedLayer::ShowImage(const std::string& name, const cv::Mat& image) {
  log_.push_back("show " + name + " " + std::to_string(image.cols) + "x" +
                 std::to_string(image.rows));
  // Showing in a missing window creates it, as highgui does.
  if (!Exists(name)) windows_.push_back(name);
  // Copying a cv::Mat shares its pixels; without the clone, a caller that reuses its buffer would
  // change images already recorded.
  shown_.push_back(Shown{name, image.clone()});
}

void ScriptedLayer::CreateSlider(const std::string& slider, const std::string& window, int value,
                                 int max) {
  if (!Exists(window)) throw std::logic_error("slider created in a missing window: " + window);
  Slider s;
  s.window = window;
  // A negative maximum becomes 0, since std::clamp needs its lower bound not above the upper one:
  // value 5 with max -1 is stored as 0/0.
  s.max = std::max(0, max);
  s.value = std::clamp(value, 0, s.max);
  s.live = true;
  log_.push_back("slider " + slider + " " + std::to_string(s.value) + "/" + std::to_string(s.max));
  sliders_made_.push_back(SliderMade{slider, window, s.value, s.max});
  // Read before the entry is overwritten: recreating a live slider keeps its place in the order,
  // while a new or closed one goes to the end.
  const bool was_live = sliders_.count(slider) && sliders_[slider].live;
  sliders_[slider] = s;
  if (!was_live) slider_order_.push_back(slider);
}

// The window argument is ignored, so slider names must be unique across windows. An unknown slider
// reads as 0, whereas SetSlider throws for it.
int ScriptedLayer::GetSlider(const std::string& slider, const std::string&) {
  auto it = sliders_.find(slider);
  return it == sliders_.end() ? 0 : it->second.value;
}

void ScriptedLayer::SetSlider(const std::string& slider, const std::string&, int value) {
  auto it = sliders_.find(slider);
  if (it == sliders_.end()) throw std::logic_error("set of an unknown slider: " + slider);
  it->second.value = std::clamp(value, 0, it->second.max);
  log_.push_back("set " + slider + " " + std::to_string(it->second.value));
}

int ScriptedLayer::PollKey(int) {
  // Counted before the check, so the call that throws ScriptExhausted is included in polls().
  ++polls_;
  if (next_ >= script_.size()) throw ScriptExhausted();
  // The step is copied and the index advanced before any action runs. A handler may therefore
  // append to the script, which can move its storage, or poll again and get the following step.
  const ScriptStep step = script_[next_++];
  for (const ScriptAction& a : step.actions) {
    switch (a.kind) {
      case ScriptAction::Kind::Drag: {
        auto it = sliders_.find(a.name);
        if (it == sliders_.end() || !it->second.live)
          throw std::logic_error("scripted drag of a slider that is not shown: " + a.name);
        // A scripted drag leaves no log line, unlike SetSlider, so a "set" line always comes from
        // the program.
        it->second.value = std::clamp(a.value, 0, it->second.max);
        break;
      }
      case ScriptAction::Kind::Close:
        // Logged as "closed" rather than "destroy", so a test can tell the user's close from the
        // program's.
        log_.push_back("closed " + a.name);
        CloseWindow(a.name);
        break;
      case ScriptAction::Kind::Mouse: {
        auto it = mouse_.find(a.name);
        if (it != mouse_.end() && it->second) {
          MouseHandler handler = it->second;  // the handler may remove itself
          handler(a.event, a.x, a.y, a.flags);
        }
        break;
      }
    }
  }
  // Written after the actions, so a step's "closed" line comes before its "poll" line.
  log_.push_back("poll " + std::to_string(step.key));
  return step.key;
}

// Moving, resizing, fitting and placing are only logged; no geometry is kept and the window need
// not exist.
void ScriptedLayer::MoveWindow(const std::string& name, int x, int y) {
  log_.push_back("move " + name + " " + std::to_string(x) + " " + std::to_string(y));
}

void ScriptedLayer::ResizeWindow(const std::string& name, int width, int height) {
  log_.push_back("resize " + name + " " + std::to_string(width) + " " + std::to_string(height));
}

void ScriptedLayer::SetMouseHandler(const std::string& name, MouseHandler handler) {
  // The handler is tested here before it is moved from below; "mouse off" is logged even when none
  // was installed.
  log_.push_back(std::string(handler ? "mouse on " : "mouse off ") + name);
  if (handler)
    mouse_[name] = std::move(handler);
  else
    mouse_.erase(name);
}

void ScriptedLayer::FitWindow(const std::string& name, cv::Size image, const std::string& beside) {
  log_.push_back("fit " + name + " " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + " beside " + beside);
}

void ScriptedLayer::PlaceBeside(const std::string& name, const std::string& anchor) {
  log_.push_back("place " + name + " beside " + anchor);
}

}  // namespace rectilux::tuning
