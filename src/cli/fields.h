// Field helpers of the option values: comma splitting and number reading.
#pragma once

#include <string>
#include <vector>

namespace rectilux::cli {

// Cuts `text` at every comma, like repeated line reading with ',' as the
// delimiter: "" gives no field, "a,,b" three fields (the middle one empty),
// a trailing comma adds no field ("5," gives one), a leading comma gives an
// empty first field, blanks stay inside their fields.
std::vector<std::string> SplitList(const std::string& text);

// Reads one double from the start of `field` with stream extraction
// (leading blanks skipped; sign, fraction and exponent allowed); text after
// the number is ignored ("12abc" gives 12). Throws
// Failure::Error("Error: option value is not numerical") when no number can
// be read (an out-of-range magnitude such as "1e999" included).
double ParseNumber(const std::string& field);

// An integer field: `value` truncated toward zero. A value outside the int
// range (it can only come from a huge field) gives INT_MIN, the value the
// x86 truncating conversion yields, so that the checks reject it as they
// reject any negative number.
int TruncateToInt(double value);

// A single-precision field: values beyond the float range become
// +/-infinity instead of an undefined conversion.
float NarrowToFloat(double value);

}  // namespace rectilux::cli
