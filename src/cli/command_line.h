// The command-line phase of a run: the parse of the option table, the help
// text, the early checks, the gate and the value checks.
#pragma once

#include <string>

#include "cli/settings.h"

namespace rectilux::cli {

// The usage text, byte for byte, each line ended by a line end.
std::string UsageText();

// Parses and checks argv (argv[0] is the program path). Returns the filled
// Settings with the two paths, or throws Failure: the usage text on
// standard output (help or empty command line), the collected parse errors
// and the usage text on the error stream, a value-check message followed by
// the usage text, or "Error: option value is not numerical"; status 1.
Settings ParseCommandLine(int argc, const char* const* argv);

}  // namespace rectilux::cli
