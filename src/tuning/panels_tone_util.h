// Small helpers shared by the tone and threshold panels.
#pragma once

#include <algorithm>
#include <cmath>

#include "tuning/panel_loop.h"

namespace rectilux::tuning {

// True when `value` is finite and has no fractional part: only such values
// get a slider (a slider holds whole numbers only).
inline bool IsWholeNumber(double value) {
  return std::isfinite(value) && std::floor(value) == value;
}

// The slider of a whole-number setting of the option table, its start kept
// inside 0..max before the conversion so that a large setting cannot
// overflow an int.
inline SliderSpec ClampedOptionSlider(const char* option, const char* field, double value) {
  const int max = cli::Field(option, field).slider_max;
  return OptionSlider(option, field,
                      static_cast<int>(std::clamp(value, 0.0, static_cast<double>(max))));
}

}  // namespace rectilux::tuning
