// Runs a program (by default the built rectilux) as a child process and
// collects what it printed and how it ended. For command-line tests of the
// whole program: argv -> stdout, stderr, exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct RunOptions {
  // Path of the program to run; empty = RECTILUX_BIN (the built rectilux).
  std::string program;
  // argv[0] as the child sees it; empty = the program path.
  std::string argv0;
  // Working directory of the child; empty = the current directory.
  std::string working_directory;
  // Variables set (or replaced) in the child's environment, on top of a
  // copy of this process's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // Variables removed from the child's environment (for example "DISPLAY").
  std::vector<std::string> unset_environment;
  // Text fed to the child's standard input; the input is closed after it
  // (so a child that reads gets end-of-file, never a hang).
  std::string input;
  // Seconds before the child (with its process group) is killed with
  // SIGKILL; 0 = wait for ever. The child runs in a process group of its own.
  double timeout_seconds = 120;
  // Largest file the child may write, in bytes (RLIMIT_FSIZE); 0 = no
  // limit. A write past it fails with EFBIG (and raises SIGXFSZ, which the
  // child may ignore), as on a full disk.
  long long file_size_limit = 0;
};

struct ProgramResult {
  std::string out;           // everything written to standard output
  std::string err;           // everything written to the error stream
  int status = -1;           // exit status; -1 when the child did not exit normally
  int signal = 0;            // terminating signal number, 0 when it exited
  bool timed_out = false;    // killed because timeout_seconds passed
  bool started = true;       // false when the program could not be executed
  long long max_rss_kb = 0;  // peak resident memory of the child, in KiB
};

// Runs `args` (the arguments after argv[0], passed byte for byte, without a
// shell) and waits for the child to end. Both output streams are drained
// concurrently, so a child that writes much to either never blocks.
ProgramResult RunProgram(const std::vector<std::string>& args, const RunOptions& options = {});

// The path of the built program (RECTILUX_BIN).
std::string ProgramPath();
