/*
 * Starts a virtual X server as a child process and drives the windows on it through command-line
 * tools. Start leaves behind the server's process id, which the destructor uses to end it, and the
 * display name, which the window calls hand to their tools as DISPLAY; so Start has to succeed
 * before them. Those calls go through Tool to RunProgram, each as a short-lived process with its
 * own time limit. Waiting for a window means repeating the title search until a deadline.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace rectilux::testing {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// A python interpreter that has the Xlib module, or empty.
std::string PythonWithXlib() {
  // The search runs once per process and its result is kept, even an empty one, since each probe
  // starts an interpreter.
  static const std::string found = [] {
    std::vector<std::string> candidates = {"/usr/bin/python3"};
    const std::string on_path = FindOnPath("python3");
    if (!on_path.empty()) candidates.push_back(on_path);
    for (const std::string& python : candidates) {
      if (access(python.c_str(), X_OK) != 0) continue;
      RunOptions o;
      o.program = python;
      o.timeout_seconds = 20;
      // Status is 0 only after a normal, successful exit; a failed import, a failed exec and a
      // timeout all move on to the next candidate.
      if (RunProgram({"-c", "import Xlib.display"}, o).status == 0) return python;
    }
    return std::string();
  }();
  return found;
}

// Sends WM_DELETE_WINDOW to a window, as a window manager does when the
// user clicks the close box.
const char* const kCloseScript = R"(
import sys
from Xlib import display, X, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
protocols = d.intern_atom('WM_PROTOCOLS')
delete = d.intern_atom('WM_DELETE_WINDOW')
ev = protocol.event.ClientMessage(window=w, client_type=protocols,
                                  data=(32, [delete, X.CurrentTime, 0, 0, 0]))
w.send_event(ev, event_mask=X.NoEventMask)
d.sync()
)";

// Anchors and escapes a title so that the regex search matches it whole and literally: "a.b"
// becomes "^a\.b$", which matches neither "axb" nor "a.b 2".
std::string RegexQuote(const std::string& text) {
  std::string out = "^";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out + "$";
}

}  // namespace

std::string FindOnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string full = dir + "/" + tool;
    struct stat st;
    // Directories usually carry the execute bit too, so access alone would accept them.
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
      return full;
  }
  return std::string();
}

std::string XvfbDisplay::MissingTools() {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (FindOnPath(tool).empty()) return tool;
  if (PythonWithXlib().empty()) return "python3 with the Xlib module";
  return std::string();
}

bool XvfbDisplay::Start(int width, int height, double timeout_seconds) {
  const std::string xvfb = FindOnPath("Xvfb");
  if (xvfb.empty()) {
    error_ = "Xvfb not found";
    return false;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  // Width 800 and height 600 give "800x600x24", the last number being the colour depth.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    error_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    // The server writes its display number to descriptor 3. -noreset: the
    // server would otherwise reset whenever its last client leaves (between
    // two xdotool calls, say) and refuse connections meanwhile.
    if (dup2(fds[1], 3) < 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten",
          "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, a server that dies early shows up as end of file below
  // instead of using up the whole timeout.
  close(fds[1]);
  // Stored before the display number is known, so that the destructor also ends a server whose
  // start failed.
  pid_ = pid;

  std::string number;
  const auto deadline = Deadline(timeout_seconds);
  while (Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // Waits in slices of 100 ms so that the deadline is checked again; a timeout and an
    // interrupted poll both just retry.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) {
    error_ = "Xvfb did not report a display number";
    return false;
  }
  name_ = ":" + number;
  return true;
}

XvfbDisplay::~XvfbDisplay() {
  // A pid of 0 or -1 would make kill signal a whole group of processes rather than one server.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Deadline(5);
  int status = 0;
  // waitpid gives 0 while the server still runs. After five seconds it is killed outright, and the
  // blocking wait then reaps it so that no zombie stays.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    Pause();
  }
}

ProgramResult XvfbDisplay::Tool(const std::string& tool, const std::vector<std::string>& args,
                                double timeout_seconds) const {
  RunOptions o;
  o.program = tool.find('/') == std::string::npos ? FindOnPath(tool) : tool;
  o.environment = {{"DISPLAY", name_}};
  o.timeout_seconds = timeout_seconds;
  // RunProgram takes an empty program to mean the built rectilux, so a missing tool must be
  // stopped here.
  if (o.program.empty()) {
    ProgramResult r;
    r.started = false;
    r.err = tool + " not found";
    return r;
  }
  return RunProgram(args, o);
}

std::vector<unsigned long> XvfbDisplay::FindWindows(const std::string& title) const {
  // The exit status is not consulted: a search without a match prints nothing and gives an empty
  // list.
  const ProgramResult r =
      Tool("xdotool", {"search", "--onlyvisible", "--name", RegexQuote(title)}, 10);
  std::vector<unsigned long> ids;
  std::stringstream lines(r.out);
  unsigned long id = 0;
  while (lines >> id) ids.push_back(id);
  return ids;
}

unsigned long XvfbDisplay::WaitForWindow(const std::string& title, double timeout_seconds) const {
  const auto deadline = Deadline(timeout_seconds);
  // Searches at least once, even with a timeout of 0. One search may take up to 10 seconds, so the
  // wait can outlast its timeout.
  do {
    const std::vector<unsigned long> ids = FindWindows(title);
    if (!ids.empty()) return ids.back();
    Pause();
  } while (Clock::now() < deadline);
  return 0;
}

bool XvfbDisplay::WaitForNoWindow(const std::string& title, double timeout_seconds) const {
  const auto deadline = Deadline(timeout_seconds);
  do {
    if (FindWindows(title).empty()) return true;
    Pause();
  } while (Clock::now() < deadline);
  return false;
}

bool XvfbDisplay::Key(unsigned long window, const std::string& keysym) const {
  // Both commands share one xdotool run: --sync waits for the focus to arrive, and the key then
  // goes to the focused window.
  return Tool("xdotool", {"windowfocus", "--sync", std::to_string(window), "key", keysym}, 20)
             .status == 0;
}

bool XvfbDisplay::Close(unsigned long window) const {
  // Without a suitable interpreter the name is empty, Tool finds no regular file for it, and the
  // result is false.
  return Tool(PythonWithXlib(), {"-c", kCloseScript, std::to_string(window)}, 20).status == 0;
}

bool XvfbDisplay::Move(unsigned long window, int x, int y) const {
  return Tool("xdotool",
              {"windowmove", std::to_string(window), std::to_string(x), std::to_string(y)}, 20)
             .status == 0;
}

bool XvfbDisplay::Geometry(unsigned long window, int& x, int& y, int& width, int& height) const {
  const ProgramResult r =
      Tool("xdotool", {"getwindowgeometry", "--shell", std::to_string(window)}, 10);
  if (r.status != 0) return false;
  std::stringstream lines(r.out);
  std::string line;
  int found = 0;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") x = value, ++found;
    if (key == "Y") y = value, ++found;
    if (key == "WIDTH") width = value, ++found;
    if (key == "HEIGHT") height = value, ++found;
  }
  // Lines with other keys are skipped. On false, some of the output arguments may already have
  // been overwritten.
  return found == 4;
}

bool XvfbDisplay::Screenshot(const std::string& path) const {
  return Tool("import", {"-display", name_, "-window", "root", path}, 60).status == 0;
}

RunOptions XvfbDisplay::ProgramOptions(double timeout_seconds) const {
  RunOptions o;
  o.environment = {{"DISPLAY", name_}};
  // A toolkit that prefers Wayland would otherwise open its windows on the desktop session instead
  // of this display.
  o.unset_environment = {"WAYLAND_DISPLAY"};
  o.timeout_seconds = timeout_seconds;
  return o;
}

std::future<ProgramResult> RunProgramAsync(const std::vector<std::string>& args,
                                           const RunOptions& options) {
  // The lambda copies both arguments, so the caller's may go away during the run. The returned
  // future's destructor blocks until the program ends, so dropping it at once makes the call
  // synchronous.
  return std::async(std::launch::async, [args, options] { return RunProgram(args, options); });
}

}  // namespace rectilux::testing
