// The option table of rectilux: one row per option, in usage order. The
// usage text, the parse, the early and value checks, the copy into Settings,
// the -show_n switches, the separator rule, the viewer gates and the panels'
// slider names, maxima and echo keys all come from it.
//
// A comma-list option's row lists its fields with type, fallback, range and
// store; the value check is derived from them (ReadValue), with at most one
// named cross-field rule per row.
//
// Adding an option: a group in Settings (cli/settings.h) and a row in
// cli/option_table.cpp.
#pragma once

#include <limits>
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

// How a comma field's text becomes its value.
enum class FieldType {
  Int,     // a number truncated toward zero
  Number,  // a double
  Float,   // a double narrowed to single precision
  Method,  // an interpolation method name, as its OpenCV code (-1: unknown)
};

// What an empty field means.
enum class WhenEmpty {
  Fallback,  // the field's fallback value, stored and range-checked
  Keep,      // nothing is stored or checked: the setting keeps its value
  Refuse,    // the option's value is invalid
};

// The values a field accepts: min to max, each bound included unless open,
// with the extra rules for whole numbers.
struct Range {
  double min = -std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
  bool min_open = false;  // min itself is refused
  bool max_open = false;  // max itself is refused
  bool odd = false;       // odd values only
  bool or_zero = false;   // 0 is accepted besides the range
  bool not_zero = false;  // 0 is refused
};

// Whether `value` lies in `range`.
bool InRange(const Range& range, double value);

// Stores a field's value; `point`: its text holds a decimal point.
using FieldStore = void (*)(Settings&, double value, bool point);

// One field of an option's value: how it is read and checked, and the
// slider and echo key a panel gives it.
struct FieldRow {
  const char* field = nullptr;  // the field's name
  // A field of the comma list (in list order); false: a panel's own
  // field (the value of a one-number option, the -canny method slider).
  bool in_list = true;
  FieldType type = FieldType::Int;
  double fallback = 0;  // the value of an empty field (WhenEmpty::Fallback)
  WhenEmpty when_empty = WhenEmpty::Fallback;
  Range range;
  FieldStore store = nullptr;
  // Converted and checked together with the field before it. Each group is
  // first converted field by field, then checked; groups run in list order,
  // so that a text that is no number and a number out of range fail in the
  // order of the fields.
  bool with_previous = false;
  // Read only when the list has at least this many fields; 0: when the list
  // reaches the field.
  int needs = 0;
  const char* slider = nullptr;  // slider name; nullptr: no slider
  int slider_max = 0;            // default maximum (a -option field may raise it)
  const char* echo = nullptr;    // echo key; nullptr: not echoed
};

class TextOption;
// A check of a comma-list option that spans its fields (ordering between
// fields, a setting that follows from the number of fields, ...).
using ValueRule = void (*)(const TextOption&, Settings&);
using ShowOff = decltype(Settings::show_n);

// OptionRow::rule_at of a rule that runs after every field.
constexpr int kAfterFields = 1000;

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
  // Text: the accepted numbers of fields (empty: any), the cross-field rule
  // and the field position before which it runs (after the fields when past
  // the last), and the option's place in the fixed check order.
  std::vector<int> counts;
  ValueRule rule = nullptr;
  int rule_at = kAfterFields;
  int check_order = 0;
  // Whether the option's stage is asked for (its panel may open); nullptr:
  // the option was given.
  bool (*asked)(const Settings&) = nullptr;
  Step step = Step::None;
  Separator separator = Separator::None;
  // The -show_n switches that the option's name turns on (up to three).
  std::vector<bool ShowOff::*> off;
  // Its fields: the comma list's, in list order, and the panel's own.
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

// Reads and checks the comma list of text option `row` into `settings` as
// its row describes: the number of fields, each field's conversion, range
// and store, the cross-field rule. A failure ends the run with the usage text.
void ReadValue(const OptionRow& row, const TextOption& o, Settings& settings);

// The -crop check (four amounts, none negative) into `amounts`. Shared with
// rectilux-find.
void CheckEdgeAmounts(const TextOption& o, EdgeAmounts& amounts);

// "option value is invalid: -name=value" and a line end.
std::string InvalidValueLine(const std::string& name, const std::string& value);
// 0, or a multiple of 90 from -360 to 360.
bool IsValidQuarterTurn(int degrees);

}  // namespace rectilux::cli
