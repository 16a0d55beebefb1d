// The rectilux-find program: reads a photo the way rectilux does, applies
// -rotpre and -crop, finds the page and prints it as the value of -pos in
// mode 1.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/settings.h"

namespace rectilux::find {

// The usage text of rectilux-find, each line ended by a line end.
std::string FinderUsageText();

// What the command line asked for.
struct FinderOptions {
  Settings settings;  // rotpre, crop and input_path are filled
  bool debug_given = false;
  std::string debug_path;  // -debug=FILE
  bool verbose = false;    // -v
};

// Parses and checks the command line (argv[0] is the program path). Throws
// Failure: the usage text on standard output for -help or an empty command
// line; parse errors and the usage text on the error stream; "option value
// is invalid: -..." and the usage text for a bad -crop.
FinderOptions ParseFinderCommandLine(int argc, const char* const* argv);

// "confidence 0.87 (score 0.412)": what -v prints on the error stream.
std::string ConfidenceLine(double confidence, double score);

// One run: parse, read, pre-rotate, pre-crop, find, print the line on `out`.
// Prints a failure on the stream it names and returns the exit status:
// 0 with a page, 1 otherwise ("Error: no page found" when none is credible).
int RunFinder(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace rectilux::find
