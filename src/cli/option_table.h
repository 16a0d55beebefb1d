// The option table of rectilux: one row per option, in usage order. The
// usage text, the parse, the early and value checks, the copy into Settings,
// the -show_n switches, the separator rule, the viewer gates and the panels'
// slider names, maxima and echo keys all come from it.
//
// Adding an option: a group in Settings (cli/settings.h) and a row (with its
// value check, when the option takes a comma list) in cli/option_table.cpp.
#pragma once

#include <string>
#include <vector>

#include "cli/option_parser.h"
#include "cli/settings.h"

namespace rectilux::cli {

// How the parser reads the option's value.
enum class ValueKind {
  Flag,    // no value
  Int,     // one integer (stream syntax, whole text)
  Double,  // one number (stream syntax, whole text)
  Text,    // a comma list, converted and checked by the row's value check
};

// Where the option's stage stands in the run; the viewers and the separator
// line are derived from it.
enum class Step {
  None,     // output encoding, show-mode controls, run switches
  Prepare,  // before detection: the input viewer is left out when given
  Detect,   // page detection and corners
  Frame,    // after the warp: the warped-image viewer is left out when given
  Tone,     // colour tone stages
  Mono,     // grey and black-and-white
};

// When the empty separator line precedes the stages.
enum class Separator {
  None,      // never because of this option
  ShowMode,  // in show mode, when the option's stage is asked for
  Always,    // whenever the option is given (its stage prints a line)
};

// One field of an option's comma list as a panel shows it: the slider that
// holds it, the slider's default maximum and the key of its echo line.
struct FieldRow {
  const char* field;   // the field's name in the option's value
  const char* slider;  // slider name; nullptr: no slider
  int slider_max;      // default maximum (a -option field may raise it)
  const char* echo;    // echo key; nullptr: not echoed
};

class TextOption;
using ValueCheck = void (*)(const TextOption&, Settings&);
using ShowOff = decltype(Settings::show_n);

struct OptionRow {
  const char* name = nullptr;
  ValueKind kind = ValueKind::Flag;
  const char* help = nullptr;  // usage line after "-name", spacing included
  // Int and Double: the default; range-read options (low < high) refuse a
  // value outside [low, high] during the parse.
  double default_value = 0;
  int low = 0, high = 0;
  // Int and Double: the early check, run before the gate; its failure line
  // shows the value as read. nullptr: none.
  bool (*valid)(double) = nullptr;
  // The option's given flag in Settings.
  bool& (*given)(Settings&) = nullptr;
  // Int and Double: where the value is copied.
  void (*store)(Settings&, double) = nullptr;
  // Text: the value check and its place in the fixed check order.
  ValueCheck check = nullptr;
  int check_order = 0;
  // Whether the option's stage is asked for (its panel may open); nullptr:
  // the option was given.
  bool (*asked)(const Settings&) = nullptr;
  Step step = Step::None;
  Separator separator = Separator::None;
  // The -show_n switches that the option's name turns on (up to three).
  std::vector<bool ShowOff::*> off;
  // Panel sliders and echo keys of its fields.
  std::vector<FieldRow> fields;
};

// Every option of rectilux, in usage order.
const std::vector<OptionRow>& Options();
// The row of option `name`; throws std::out_of_range for an unknown name.
const OptionRow& Option(const std::string& name);
// The field `field` of option `name`; throws std::out_of_range when missing.
const FieldRow& Field(const std::string& name, const std::string& field);

// Whether `option`'s stage is asked for in `settings`.
bool Asked(const OptionRow& option, const Settings& settings);
// Whether any option of `step` is asked for.
bool StepAsked(Step step, const Settings& settings);
// Whether `option`'s -show_n switch is on (its panel is left out).
bool SwitchedOff(const OptionRow& option, const ShowOff& off);

// The names -show_n accepts: the viewer names and every option with a switch.
std::vector<std::string> ShowNKeys();

// Whether the empty separator line precedes the stages.
bool SeparatorNeeded(const Settings& settings);

// Declares every option, the footer and the program name on `parser`.
void DeclareOptions(cmdline::Parser& parser);

// The comma fields of one given text option, with the conversions of the
// value checks and the failure that ends the run with the usage text.
class TextOption {
 public:
  TextOption(const cmdline::Parser& p, const std::string& name, const std::string& usage);

  std::size_t size() const { return fields_.size(); }
  const std::string& value() const { return value_; }
  const std::string& text(std::size_t i) const { return fields_[i]; }
  bool empty(std::size_t i) const { return fields_[i].empty(); }
  bool has_point(std::size_t i) const { return fields_[i].find('.') != std::string::npos; }

  // Field i as a number; `fallback` when the field is empty.
  double Number(std::size_t i, double fallback) const;
  // Field i as an integer (truncated toward zero); `fallback` when empty.
  int Int(std::size_t i, int fallback) const;

  void Require(bool ok) const {
    if (!ok) Invalid();
  }
  [[noreturn]] void Invalid() const;

 private:
  std::string name_;
  std::string value_;
  std::vector<std::string> fields_;
  const std::string& usage_;
};

// The -crop/-trim check: exactly four amounts, converted before any is
// checked, none negative. Shared with rectilux-find.
void CheckEdgeAmounts(const TextOption& o, EdgeAmounts& amounts);

// "option value is invalid: -name=value" and a line end.
std::string InvalidValueLine(const std::string& name, const std::string& value);
// 0, or a multiple of 90 from -360 to 360.
bool IsValidQuarterTurn(int degrees);

}  // namespace rectilux::cli
