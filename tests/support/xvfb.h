// A private X display for real-window tests: starts Xvfb on a free display
// number, runs the program against it in the background, and drives its
// windows with xdotool (keys, moves), python3-xlib (WM_DELETE_WINDOW close
// requests, as a close box sends them) and ImageMagick's import (screen
// shots). Every wait is bounded by a deadline; nothing here sleeps for a
// fixed time in place of waiting for a state.
#pragma once

#include <sys/types.h>

#include <future>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace rectilux::testing {

class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  // Stops the server this object started.
  ~XvfbDisplay();

  // Empty when Xvfb, xdotool, import and python3 with Xlib are all present;
  // else the name of what is missing (for GTEST_SKIP).
  static std::string MissingTools();

  // Starts Xvfb with one screen of `width` x `height` x 24 on a display
  // number the server picks itself. False (with `error()`) when it fails.
  bool Start(int width = 1280, int height = 1024, double timeout_seconds = 20);
  const std::string& name() const { return name_; }  // such as ":93"
  const std::string& error() const { return error_; }

  // Runs a tool found on PATH with DISPLAY set to this display.
  ProgramResult Tool(const std::string& tool, const std::vector<std::string>& args,
                     double timeout_seconds = 20) const;

  // Ids of the mapped windows whose title is exactly `title`.
  std::vector<unsigned long> FindWindows(const std::string& title) const;
  // Waits until a window titled `title` is mapped; its id, or 0 at the deadline.
  unsigned long WaitForWindow(const std::string& title, double timeout_seconds = 30) const;
  // Waits until no window titled `title` is mapped.
  bool WaitForNoWindow(const std::string& title, double timeout_seconds = 30) const;

  // Gives `window` the keyboard focus and types one key (an X keysym name
  // such as "Right", "Return", "Escape", "a").
  bool Key(unsigned long window, const std::string& keysym) const;
  // Asks the window to close, as its close box does (WM_DELETE_WINDOW).
  bool Close(unsigned long window) const;
  // Moves the window's top-left corner to (x, y).
  bool Move(unsigned long window, int x, int y) const;
  // Position and size of the window on the screen.
  bool Geometry(unsigned long window, int& x, int& y, int& width, int& height) const;
  // Writes a PNG of the whole screen.
  bool Screenshot(const std::string& path) const;

  // RunOptions for the program under test on this display.
  RunOptions ProgramOptions(double timeout_seconds = 120) const;

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
};

// Runs the program in the background (on another thread) so that the test
// can drive its windows; get() waits for its end.
std::future<ProgramResult> RunProgramAsync(const std::vector<std::string>& args,
                                           const RunOptions& options);

// Full path of an executable on PATH, or empty.
std::string FindOnPath(const std::string& tool);

}  // namespace rectilux::testing
