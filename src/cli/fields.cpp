// Comma splitting and number reading of the option values.
#include "cli/fields.h"

#include <cfloat>
#include <climits>
#include <limits>
#include <sstream>

#include "common/failure.h"

namespace rectilux::cli {

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> fields;
  std::istringstream stream(text);
  std::string field;
  while (std::getline(stream, field, ',')) fields.push_back(field);
  return fields;
}

double ParseNumber(const std::string& field) {
  std::istringstream stream(field);
  double value = 0.0;
  // The stream flags are checked directly rather than through an exception
  // mask; the outcome is the same: a failed or bad extraction stops the run.
  if (!(stream >> value)) throw Failure::Error("Error: option value is not numerical");
  return value;
}

int TruncateToInt(double value) {
  // Inside (INT_MIN - 1, INT_MAX + 1) the truncation toward zero is exact.
  constexpr double kBelow = static_cast<double>(INT_MIN) - 1.0;
  constexpr double kAbove = static_cast<double>(INT_MAX) + 1.0;
  if (!(value > kBelow && value < kAbove)) return INT_MIN;
  return static_cast<int>(value);
}

float NarrowToFloat(double value) {
  if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace rectilux::cli
