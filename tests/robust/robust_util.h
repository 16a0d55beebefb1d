// Shared helpers of the robustness tests: how a run of the built program
// may end. A run either does the job (status 0, an output file that
// decodes) or stops with one clear message and status 1; it never dies of
// a signal, never runs into the time limit and never lets a library speak.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace rectilux::testing {

enum class Outcome { Worked, Refused, Broken };

inline const char* Name(Outcome outcome) {
  switch (outcome) {
    case Outcome::Worked:
      return "worked";
    case Outcome::Refused:
      return "refused with one message";
    case Outcome::Broken:
      return "BROKEN";
  }
  return "?";
}

// Lines of `text` (each ended by a line end; a missing final one counts as
// a fault and yields an extra empty entry).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      lines.push_back("");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The three stage messages that go to standard output.
inline bool IsOutMessage(const std::string& line) {
  return line == "Error: line position is out of range" ||
         line == "Error: corner Point is out of range" || line == "Error: trim oversize";
}

// Classifies a finished run; adds a test failure (with the run's streams)
// when it ended in any other way. `output` is the output path; with
// `expect_file` a successful run must have left a non-empty file there.
Outcome Classify(const ProgramResult& run, const std::string& output, bool expect_file = true);

// The run's failure message: the first line on stderr, else a stage
// message on stdout, else "".
std::string MessageOf(const ProgramResult& run);

}  // namespace rectilux::testing
