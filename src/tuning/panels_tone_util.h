// Small helpers shared by the tone and threshold panels.
#pragma once

#include <algorithm>
#include <cmath>

namespace rectilux::tuning {

// True when `value` is finite and has no fractional part: only such values
// get a slider (a slider holds whole numbers only).
inline bool IsWholeNumber(double value) {
  return std::isfinite(value) && std::floor(value) == value;
}

// Start position of a slider for a whole-number setting, kept inside 0..max
// before the conversion so that a large setting cannot overflow an int.
inline int ClampedSliderValue(double value, int max) {
  return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(max)));
}

}  // namespace rectilux::tuning
