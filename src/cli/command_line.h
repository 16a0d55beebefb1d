// The command-line phase of a run: the option table declared on the parser,
// the parse, the help text, the early checks, the gate and the value checks.
#pragma once

#include <string>

#include "cli/option_parser.h"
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

// Rules shared with rectilux-find, so that its -rotpre and -crop behave
// exactly as here.
// 0, or a multiple of 90 from -360 to 360.
bool IsValidQuarterTurn(int degrees);
// "option value is invalid: -name=value" and a line end.
std::string InvalidValueLine(const std::string& name, const std::string& value);
// The -crop/-trim check of option `name` (given) on a parsed command line:
// exactly four amounts, converted before any is checked, none negative.
// Throws the value-check failure (message and usage text) or the
// not-numerical failure.
EdgeAmounts CheckEdgeAmountsOption(const cmdline::Parser& parser, const std::string& name,
                                   const std::string& usage);

}  // namespace rectilux::cli
