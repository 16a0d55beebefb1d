// The option table of rectilux. Each row declares one option once, a
// comma-list option with the type, fallback, range and store of each field;
// see cli/option_table.h.
#include "cli/option_table.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/fields.h"
#include "common/failure.h"

namespace rectilux::cli {

// The members are set up in the order the class declares them, so value_ is filled before
// SplitList cuts it into fields_. usage_ is a reference, so the caller's usage string has to
// outlive this object.
TextOption::TextOption(const cmdline::Parser& p, const std::string& name, const std::string& usage)
    : name_(name),
      value_(p.value_of<std::string>(name)),
      fields_(SplitList(value_)),
      usage_(usage) {}

// Throws rather than returns, which lets Require and Convert go on without handling a bad value.
// The message is the value line followed directly by the usage text, both bound for the error
// stream.
void TextOption::Invalid() const {
  throw Failure(InvalidValueLine(name_, value_) + usage_, Stream::Err);
}

// For name "crop" and value "1,2" the line reads "option value is invalid: -crop=1,2". It repeats
// the whole value as typed, not the field that failed.
std::string InvalidValueLine(const std::string& name, const std::string& value) {
  return "option value is invalid: -" + name + "=" + value + "\n";
}

// The remainder is zero for negative multiples too, so -270 passes. 45 fails on the remainder, and
// 450 is a multiple of 90 but fails on the limit.
bool IsValidQuarterTurn(int degrees) {
  return degrees == 0 || (degrees % 90 == 0 && degrees >= -360 && degrees <= 360);
}

// Zero is settled before the other tests, because 0 would fail both an odd rule and a positive
// minimum. With OrZero(Odd(AtLeast(1))), 0 passes at once, 3 passes the odd and bound tests, and 4
// is refused. A NaN is refused, since the bound comparisons are false for it.
bool InRange(const Range& range, double value) {
  if (range.or_zero && value == 0) return true;
  if (range.not_zero && value == 0) return false;
  // fmod keeps the sign of its first argument and any fraction, so -3 gives -1.0 and 3.5 gives
  // 1.5. Both are refused along with the even numbers, which leaves positive odd whole numbers.
  if (range.odd && std::fmod(value, 2.0) != 1.0) return false;
  const bool above_min = range.min_open ? value > range.min : value >= range.min;
  const bool below_max = range.max_open ? value < range.max : value <= range.max;
  return above_min && below_max;
}

namespace {

// OpenCV interpolation code of a method name; -1 for an unknown name.
int InterpolationCode(const std::string& name) {
  // The numbers have to equal OpenCV's own interpolation constants. The match is exact and
  // case-sensitive, and an empty text falls through to -1 like an unknown name.
  if (name == "nearest") return 0;
  if (name == "linear") return 1;
  if (name == "cubic") return 2;
  if (name == "area") return 3;
  if (name == "lanczos4") return 4;
  return -1;
}

// Field i of `o` converted as `f` declares.
double Convert(const FieldRow& f, const TextOption& o, std::size_t i) {
  // Methods are handled before the test for an empty field, so an empty method name does not take
  // a fallback. It becomes -1, which the AtLeast(0) range of Method() then refuses.
  if (f.type == FieldType::Method) return InterpolationCode(o.text(i));
  if (o.empty(i)) {
    // An empty Keep field does not get this far, as ReadValue skips it. The fallback returned
    // below still goes through the range check, so a fallback outside the field's own range makes
    // an empty field invalid: -1 for canny's t2, for example, whose minimum is 0.
    if (f.when_empty == WhenEmpty::Refuse) o.Invalid();
    return f.fallback;
  }
  // Conversion comes before the range check, so the check sees the truncated or narrowed value. A
  // -line threshold of 0.9 becomes 0 and is refused by the minimum of 1, while a -gblur size of
  // 3.7 becomes 3 and is accepted.
  const double number = ParseNumber(o.text(i));
  switch (f.type) {
    case FieldType::Int:
      return TruncateToInt(number);
    case FieldType::Float:
      return NarrowToFloat(number);
    default:
      return number;
  }
}

}  // namespace

// Works through the list one group of fields at a time: convert the whole group, check it, store
// it, with the row's rule run once at its place between groups. A failure throws from the middle,
// so groups before the failing one are already in `settings` by then.
void ReadValue(const OptionRow& row, const TextOption& o, Settings& settings) {
  const std::size_t n = o.size();
  // An empty counts list accepts any number of fields; -show_n relies on that.
  o.Require(row.counts.empty() || std::find(row.counts.begin(), row.counts.end(),
                                            static_cast<int>(n)) != row.counts.end());
  // Leaves out the panel's own fields, so that position i here is also position i in the typed
  // list. In the -canny row the "method" field stands first, yet t1 still has to match text 0.
  std::vector<const FieldRow*> list;
  for (const FieldRow& f : row.fields) {
    if (f.in_list) list.push_back(&f);
  }
  // A row without a rule starts as done, which keeps run_rule from calling a null pointer. The
  // flag also makes the later calls do nothing once the rule has run.
  bool rule_done = row.rule == nullptr;
  const auto run_rule = [&] {
    if (!rule_done) row.rule(o, settings);
    rule_done = true;
  };
  // Both are indexed by list position. `read` remembers which fields were converted, so the check
  // and store loops pass over the same fields.
  std::vector<double> values(list.size());
  std::vector<bool> read(list.size());
  // [first, end) is one group: a field and those after it marked with_previous. For -nlmeans the
  // groups are 0 to 2 (s, l, c), then 3, 4 and 5 alone. The loop walks the declared fields, not
  // the typed ones, so a rule position is reached even when the list is short.
  for (std::size_t first = 0, end = 0; first < list.size(); first = end) {
    end = first + 1;
    while (end < list.size() && list[end]->with_previous) ++end;
    // The rule runs before the first group that starts at or after rule_at. With rule_at 3, the
    // -nlmeans rule runs once s, l and c are stored and before "colored" is converted. A position
    // inside a group waits for the next group, and kAfterFields lies beyond the lists of this
    // table, so such a rule is left to the call after the loop.
    if (first >= static_cast<std::size_t>(row.rule_at)) run_rule();
    for (std::size_t i = first; i < end; ++i) {
      const FieldRow& f = *list[i];
      // Without an explicit count, field i needs i + 1 typed fields. An explicit count must not be
      // lower than that, because the texts are indexed with i below.
      const std::size_t needs = f.needs > 0 ? static_cast<std::size_t>(f.needs) : i + 1;
      // The count is tested first so that o.empty(i) is not asked about a field beyond the typed
      // list.
      read[i] = n >= needs && !(f.when_empty == WhenEmpty::Keep && o.empty(i));
      if (read[i]) values[i] = Convert(f, o, i);
    }
    // Checked once the whole group is converted: in -crop=-1,x,0,0 the conversion of "x" is tried
    // before -1 is refused for its range.
    for (std::size_t i = first; i < end; ++i) {
      if (read[i]) o.Require(InRange(list[i]->range, values[i]));
    }
    // Stores run after the whole group has passed. The decimal point is looked up in the typed
    // text, since the number itself can't tell "1" from "1.0".
    for (std::size_t i = first; i < end; ++i) {
      if (read[i]) list[i]->store(settings, values[i], o.has_point(i));
    }
  }
  // Runs a rule whose position the loop did not reach. For a row without fields, such as -show_n,
  // the loop has no turns and this is where the rule runs.
  run_rule();
}

// Reads into a scratch Settings so that the shared -crop row can be used without touching the
// caller's other values. If a check fails, `amounts` stays as it was.
void CheckEdgeAmounts(const TextOption& o, EdgeAmounts& amounts) {
  Settings settings;
  ReadValue(Option("crop"), o, settings);
  amounts = settings.crop.amounts;
}

namespace {

// ---- Ranges and stores of the fields ------------------------------------------

Range AtLeast(double min) {
  // The maximum stays at infinity. The range helpers take and return a Range by value, so they can
  // be nested, as in OrZero(Odd(AtLeast(3))).
  Range r;
  r.min = min;
  return r;
}
// On an Int field the bound applies after truncation: 0.5 becomes 0, which Above(0) refuses, so
// the smallest accepted value is 1.
Range Above(double min) {
  Range r = AtLeast(min);
  r.min_open = true;
  return r;
}
Range Between(double min, double max) {
  Range r = AtLeast(min);
  r.max = max;
  return r;
}
// min up to, but not including, max.
Range HalfOpen(double min, double max) {
  // Used for the -autocont clip, where 999 is accepted and 1000 is not.
  Range r = Between(min, max);
  r.max_open = true;
  return r;
}
// Adds to the bounds of r without replacing them: Odd(AtLeast(3)) accepts 3, 5, 7 and refuses 1
// and 4.
Range Odd(Range r) {
  r.odd = true;
  return r;
}
// Lets 0 through although r excludes it: OrZero(AtLeast(5)) accepts 0 and 5 but refuses 3.
Range OrZero(Range r) {
  r.or_zero = true;
  return r;
}
Range NotZero() {
  Range r;
  r.not_zero = true;
  return r;
}
// Means "0 or 1" on an Int field alone, where the fraction is gone before the check; on a Number
// field 0.5 would pass. MakeTable copies these constants on the first call of Options(), so that
// call has to come after this file's constants are initialised.
const Range kSwitch = Between(0, 1);
const Range kPercent = Between(0, 100);
const Range kByte = Between(0, 255);

// A field of the comma list, with the builder steps of the table.
struct ListField : FieldRow {
  // Assigns in the body because a constructor can't initialise inherited members in its
  // initialiser list. ListField must add no data members of its own: the rows hold plain FieldRow
  // copies, and anything extra would be cut off when a field is copied into them.
  ListField(const char* name, FieldType type, double fallback, Range accepted, FieldStore to) {
    field = name, this->type = type, this->fallback = fallback, range = accepted, store = to;
  }
  // Each step sets its member and returns *this, so steps can be chained on the temporary made by
  // Int, Number, Float or Method. The result has to be copied within the same expression, before
  // that temporary ends.
  ListField& Keep() { return when_empty = WhenEmpty::Keep, *this; }
  ListField& Refuse() { return when_empty = WhenEmpty::Refuse, *this; }
  ListField& WithPrevious() { return with_previous = true, *this; }
  // The count refers to the typed list, not to the field's position: t1 of -canny is field 0 but
  // needs 2.
  ListField& Needs(int count) { return needs = count, *this; }
  // A maximum of 0 marks a slider whose real maximum depends on the image or on the given options.
  // The name is kept as a pointer, so it has to be a literal or otherwise outlast the table.
  ListField& Slider(const char* name, int max) { return slider = name, slider_max = max, *this; }
  ListField& Echo(const char* key) { return echo = key, *this; }
};

// The fallback is not checked against the range here. One outside it, such as 0 with AtLeast(1),
// makes an empty field invalid unless the field is marked Keep.
ListField Int(const char* name, double fallback, Range range, FieldStore to) {
  return ListField(name, FieldType::Int, fallback, range, to);
}
ListField Number(const char* name, double fallback, Range range, FieldStore to) {
  return ListField(name, FieldType::Number, fallback, range, to);
}
ListField Float(const char* name, double fallback, Range range, FieldStore to) {
  return ListField(name, FieldType::Float, fallback, range, to);
}
// AtLeast(0) is what turns the -1 of an unknown name into a failure. The fallback goes unused, as
// Convert handles methods before it looks at fallbacks.
ListField Method(const char* name, FieldStore to) {
  return ListField(name, FieldType::Method, -1, AtLeast(0), to);
}
// A panel's own field: a slider and echo key, nothing read from a list.
FieldRow PanelField(const char* name, const char* slider, int slider_max, const char* echo) {
  // store stays null, which is fine because ReadValue leaves out fields with in_list false. The
  // value itself gets into Settings through the option's own store or, for -canny, through its
  // rule.
  FieldRow f;
  f.field = name, f.in_list = false, f.slider = slider, f.slider_max = slider_max, f.echo = echo;
  return f;
}

// The store of a Settings member (converted to the member's type).
#define TO(member) \
  [](Settings& s, double v, bool) { s.member = static_cast<decltype(s.member)>(v); }
// A margin amount: written with a decimal point it is a ratio, stored negated.
#define TO_MARGIN(member) \
  [](Settings& s, double v, bool point) { s.margin.amounts.member = point ? -v : v; }
// A -pos coordinate and its ratio flag (written with a decimal point).
#define TO_POS(corner, axis)              \
  [](Settings& s, double v, bool point) { \
    s.pos.corner.axis = v;                \
    s.pos.corner.axis##_ratio = point;    \
  }

// The four amounts of -crop and -trim (top, bottom, left, right): all
// converted before any is checked, none negative; sliders start at 0 (their
// maxima come from the image).
std::vector<FieldRow> EdgeAmountFields(const FieldStore (&to)[4], const char* const (&sliders)[4],
                                       const char* const (&echoes)[4]) {
  // The three arrays passed in must follow this same order: top, bottom, left, right. These short
  // names are also the keys for Field().
  const char* const names[4] = {"t", "b", "l", "r"};
  std::vector<FieldRow> fields;
  for (int i = 0; i < 4; ++i) {
    ListField f = Number(names[i], 0, AtLeast(0), to[i]).Slider(sliders[i], 0).Echo(echoes[i]);
    // The first amount opens the group and the other three join it, so the four are converted,
    // checked and stored as one.
    f.with_previous = i > 0;
    fields.push_back(f);
  }
  return fields;
}

// ---- Cross-field rules ----------------------------------------------------------

void OutsizeRange(const TextOption& o, Settings& s) { s.outsize.range_given = o.size() == 4; }

// The row allows 4, 7 or 9 fields, so this is true whenever the three colour fields are present,
// even if they are empty and fall back to 0.
void MarginColour(const TextOption& o, Settings& s) { s.margin.color_given = o.size() >= 7; }

// One field: the method form, one digit 1..8 exactly as written.
void CannyMethod(const TextOption& o, Settings& s) {
  // Runs before any field is read. With two or three fields it leaves the work to t1 and t2; with
  // one field those two are not read, because both need 2, so the values set here stay.
  if (o.size() != 1) return;
  const std::string& t = o.text(0);
  // Tests the characters instead of a parsed number, so "08", "+3", "3.0" and an empty text are
  // all refused.
  o.Require(t.size() == 1 && t[0] >= '1' && t[0] <= '8');
  s.canny.first = t[0] - '0';
  // -1 marks the method form. A typed second threshold can't be mistaken for it, as its range
  // starts at 0.
  s.canny.second = -1;
}

// Mode 1: every corner the whole image's, as ratios of its sides, before
// the given coordinates replace them.
void PosWholeImage(const TextOption&, Settings& s) {
  // Depends on running after the mode is stored and before the coordinates are, hence rule_at 1 in
  // the row. In mode 0 the corners keep what Settings holds.
  if (s.pos.mode != 1) return;
  // Coordinates left empty are Keep fields and retain these ratios. A typed one replaces both its
  // number and its ratio flag: with tlx 10 and tly empty, x becomes a plain 10 while y stays ratio
  // 0.
  s.pos.top_left = PosPoint{0, 0, true, true};
  s.pos.top_right = PosPoint{1.0, 0, true, true};
  s.pos.bottom_left = PosPoint{0, 1.0, true, true};
  s.pos.bottom_right = PosPoint{1.0, 1.0, true, true};
}

// Three fields ask for levels alone: the sigmoid starts switched off.
void LevelsAlone(const TextOption& o, Settings& s) {
  // Can't clash with the "son" field, which is read from a list of eight. With four or more fields
  // the switch is left alone here.
  if (o.size() == 3) s.levels.sigmoid_on = 0;
}

// The search window (learn) is larger than the patch (compare).
void DenoiseWindows(const TextOption& o, Settings& s) {
  // Reads the stored values, so it must follow the store of both windows. 7 and 3 pass; 3 and 3
  // fail, since equal sizes are refused.
  o.Require(s.nlmeans.compare < s.nlmeans.learn);
}

// Position and size each given whole or not at all, and not both left out.
void ShowWinPlacement(const TextOption& o, Settings& s) {
  // Looks at which texts are empty and not at the numbers, so it can run before any field is
  // converted. The row allows 2 or 4 fields, so fields 0 and 1 exist; the n == 2 tests keep fields
  // 2 and 3 from being looked up when they don't.
  const std::size_t n = o.size();
  const bool x_empty = o.empty(0);
  const bool y_empty = o.empty(1);
  const bool w_empty = n == 2 || o.empty(2);
  const bool h_empty = n == 2 || o.empty(3);
  // With four fields, "10,20,800,600" moves and resizes, ",,800,600" resizes, and "10,20,," or the
  // short "10,20" moves. "10,,800,600" is refused because x stands without y.
  o.Require(!(x_empty && y_empty && w_empty && h_empty));
  o.Require(x_empty == y_empty);
  o.Require(w_empty == h_empty);
  // Position and size can't both be empty here, so an empty x means the size is given.
  if (x_empty) {
    s.show_win.geometry = Placement::Resize;
  } else if (w_empty) {
    s.show_win.geometry = Placement::Move;
  } else {
    s.show_win.geometry = Placement::MoveAndResize;
  }
}

// The corner panel's thickness follows the overlay's unless given.
void DlineCorner(const TextOption&, Settings& s) { s.dline.corner_thickness = s.dline.thickness; }

// The names -show_n accepts besides the options' own: the three viewers.
struct ViewerKey {
  // The name is compared with the typed text, and the member pointer picks the switch to set in
  // any ShowOff.
  const char* name;
  bool ShowOff::*off;
};
// ShowNKeys lists the viewers in this order, ahead of the options.
const ViewerKey kViewerKeys[] = {
    {"show1", &ShowOff::show1}, {"show2", &ShowOff::show2}, {"show3", &ShowOff::show3}};

// Every name a viewer's or an option's -show_n switch.
void ShowNNames(const TextOption& o, Settings& s) {
  // An empty value has to be refused here, as this row sets no field counts for ReadValue to
  // check.
  o.Require(!o.value().empty());
  for (std::size_t i = 0; i < o.size(); ++i) {
    const std::string& t = o.text(i);
    bool known = false;
    for (const ViewerKey& key : kViewerKeys) {
      if (t == key.name) {
        s.show_n.*key.off = true;
        known = true;
      }
    }
    // Options() is complete by the time this runs, because MakeTable stores a pointer to the rule
    // without calling it. An option with no switches, such as "jpg", counts as an unknown name.
    // "procw" sets the detection switch, which also covers gblur, canny and line.
    for (const OptionRow& option : Options()) {
      if (t != option.name || option.off.empty()) continue;
      for (bool ShowOff::*off : option.off) s.show_n.*off = true;
      known = true;
    }
    // One unknown name refuses the whole value, though switches of the names before it are already
    // set.
    if (!known) o.Invalid();
  }
}

// ---- Early checks of the one-number options ---------------------------------

bool QuarterTurn(double degrees) { return IsValidQuarterTurn(static_cast<int>(degrees)); }

// Accepts fractions up to 255; between 255 and 256 nothing passes. 256 is the value that asks for
// Otsu's method.
bool ThresholdOrOtsu(double t) { return (t >= 0 && t <= 255) || t == 256; }

// The exact comparison of doubles is sound here, as these whole numbers are represented exactly.
bool ChromaSubsampling(double v) {
  return v == 444 || v == 422 || v == 440 || v == 420 || v == 411;
}

// ---- The table -------------------------------------------------------------

// Accessors of one Settings group, written once per row.
#define GIVEN(group) [](Settings& s) -> bool& { return s.group.given; }
// Store functions share one double signature for both kinds of option. An int survives the trip
// through double unchanged, so the cast back loses nothing. The lambdas capture nothing, which is
// what lets them convert to the plain function pointers of OptionRow.
#define STORE_INT(member) [](Settings& s, double v) { s.member = static_cast<int>(v); }
#define STORE_DOUBLE(member) [](Settings& s, double v) { s.member = v; }

// Each row is appended by `add` and then completed through `o`. It must not call Options(),
// directly or through a helper, because it runs while that function's static table is still being
// initialised.
std::vector<OptionRow> MakeTable() {
  using V = ValueKind;
  std::vector<OptionRow> t;
  // A new row: name, kind, help line, and for one-number options the
  // default and the read range.
  auto add = [&t](const char* name, ValueKind kind, const char* help, double default_value = 0,
                  int low = 0, int high = 0) -> OptionRow& {
    // The reference is good until the next row is appended, since the vector may then move its
    // rows. That is why `o` is set anew from each add call before it is used.
    OptionRow& row = t.emplace_back();
    row.name = name, row.kind = kind, row.help = help;
    row.default_value = default_value, row.low = low, row.high = high;
    return row;
  };
  OptionRow* o = nullptr;
  // clang-format off
  o = &add("outsize", V::Text, "=w,h       output image width height ([1<=p], def auto:0)");
  // The check order is separate from the order of the rows. The text options use 0 to 19 with each
  // number taken once, so a new text option needs a number of its own.
  o->given = GIVEN(outsize); o->check_order = 0;
  // Replaces the usual "was given" test: -outsize=800,600 counts as not asked for, so it neither
  // opens the stage nor calls for the separator. The form with four fields does.
  o->asked = [](const Settings& s) { return s.outsize.range_given; };
  o->step = Step::Frame; o->separator = Separator::ShowMode;
  // Slider maxima: the given w/h maxima, else twice the automatic size.
  o->counts = {2, 4}; o->rule = OutsizeRange;
  // All the fields form one group. An empty w or h becomes 0, which the range accepts.
  o->fields = {
      Int("w", 0, AtLeast(0), TO(outsize.width)).Slider("Width", 0).Echo("OutputWidth"),
      Int("h", 0, AtLeast(0), TO(outsize.height)).WithPrevious().Slider("Height", 0).Echo("OutputHeight"),
      Int("wmax", 0, AtLeast(0), TO(outsize.width_max)).WithPrevious(),
      Int("hmax", 0, AtLeast(0), TO(outsize.height_max)).WithPrevious()};

  o = &add("crop", V::Text, "=t,b,l,r      crop pre-proc ratio or px ([0.0<=r<1.0][1<=p], def 0)");
  o->given = GIVEN(crop); o->check_order = 5;
  o->step = Step::Prepare; o->separator = Separator::ShowMode; o->off = {&ShowOff::crop};
  // Slider maxima: the image's height or width less one.
  o->counts = {4};
  // The store, slider and echo arrays must be kept in the same order, top, bottom, left, right, or
  // an amount would land on the wrong side.
  o->fields = EdgeAmountFields(
      {TO(crop.amounts.top), TO(crop.amounts.bottom), TO(crop.amounts.left), TO(crop.amounts.right)},
      {"C_Top", "C_Bottom", "C_Left", "C_Right"}, {"CropTop", "CropBottom", "CropLeft", "CropRight"});

  o = &add("margin", V::Text, "=t,b,l,r    margin after proc ratio or px ([0.0<=r][1<=p], def 0)");
  o->given = GIVEN(margin); o->check_order = 6;
  o->step = Step::Frame; o->separator = Separator::ShowMode; o->off = {&ShowOff::margin};
  // Margin slider maxima: the given vmax/hmax, else from the page's share of the image.
  o->counts = {4, 7, 9}; o->rule = MarginColour;
  // The range check sees the typed value before TO_MARGIN negates it. So 12 is stored as 12, 0.1
  // as -0.1, and a typed -5 is refused rather than taken for a ratio. An empty amount keeps its
  // setting, but an empty vmax or hmax falls back to -1 and is refused.
  o->fields = {
      Number("t", 0, AtLeast(0), TO_MARGIN(top)).Keep().Slider("M_Top", 0).Echo("MarginTop"),
      Number("b", 0, AtLeast(0), TO_MARGIN(bottom)).Keep().Slider("M_Bottom", 0).Echo("MarginBottom"),
      Number("l", 0, AtLeast(0), TO_MARGIN(left)).Keep().Slider("M_Left", 0).Echo("MarginLeft"),
      Number("r", 0, AtLeast(0), TO_MARGIN(right)).Keep().Slider("M_Right", 0).Echo("MarginRight"),
      Int("R", 0, kByte, TO(margin.red)).Slider("BGC_R", 255).Echo("BGColorR"),
      Int("G", 0, kByte, TO(margin.green)).WithPrevious().Slider("BGC_G", 255).Echo("BGColorG"),
      Int("B", 0, kByte, TO(margin.blue)).WithPrevious().Slider("BGC_B", 255).Echo("BGColorB"),
      Int("vmax", -1, AtLeast(0), TO(margin.vertical_max)),
      Int("hmax", -1, AtLeast(0), TO(margin.horizontal_max)).WithPrevious()};

  o = &add("trim", V::Text, "=t,b,l,r      trim after proc ratio or px ([0.0<=r<1.0][1<=p], def 0)");
  o->given = GIVEN(trim); o->check_order = 7;
  o->step = Step::Frame; o->separator = Separator::ShowMode; o->off = {&ShowOff::trim};
  o->counts = {4};
  o->fields = EdgeAmountFields(
      {TO(trim.amounts.top), TO(trim.amounts.bottom), TO(trim.amounts.left), TO(trim.amounts.right)},
      {"T_Top", "T_Bottom", "T_Left", "T_Right"}, {"TrimTop", "TrimBottom", "TrimLeft", "TrimRight"});

  o = &add("rotpre", V::Int, "=degree     rotate pre-proc ([90,180,270 or -90,-180,-270], def 0)", 0);
  // low and high stay 0, so the parser accepts any integer and QuarterTurn does the checking.
  o->valid = QuarterTurn; o->given = GIVEN(rotpre); o->store = STORE_INT(rotpre.angle);
  o->step = Step::Prepare; o->separator = Separator::ShowMode; o->off = {&ShowOff::rotpre};
  o->fields = {PanelField("degree", "P_Rotate", 360, "RotatePre")};

  o = &add("rotaft", V::Int, "=degree     rotate after proc ([90,180,270 or -90,-180,-270], def 0)", 0);
  o->valid = QuarterTurn; o->given = GIVEN(rotaft); o->store = STORE_INT(rotaft.angle);
  o->step = Step::Frame; o->separator = Separator::ShowMode; o->off = {&ShowOff::rotaft};
  o->fields = {PanelField("degree", "A_Rotate", 360, "RotateAft")};

  // The four detection options share one panel and one -show_n switch.
  o = &add("procw", V::Text, "=px          detection processing image width ([5<=p], def 1000)");
  o->given = GIVEN(procw); o->check_order = 1;
  o->step = Step::Detect; o->separator = Separator::ShowMode; o->off = {&ShowOff::detection};
  o->counts = {1, 2};
  // An empty width gives 1000, and 0 is accepted besides 5 and up. An empty max leaves width_max
  // as it is; its fallback of -1 is not used.
  o->fields = {
      Int("width", 1000, OrZero(AtLeast(5)), TO(procw.width)).Slider("Proc_W", 2500),
      Int("max", -1, AtLeast(5), TO(procw.width_max)).Keep().WithPrevious()};

  o = &add("gblur", V::Text, "=oddnum      gaussian blur for detection ([0,3,5,7...], def 3)");
  o->given = GIVEN(gblur); o->check_order = 2;
  o->step = Step::Detect; o->separator = Separator::ShowMode; o->off = {&ShowOff::detection};
  o->counts = {1, 2};
  o->fields = {
      Int("size", 3, OrZero(Odd(AtLeast(1))), TO(gblur.size)).Slider("G_Blur", 25).Echo("GBlur"),
      Int("max", -1, OrZero(Odd(AtLeast(1))), TO(gblur.size_max)).Keep().WithPrevious()};

  // One field: a method number (the method slider); more: two thresholds
  // and their slider maximum.
  o = &add("canny", V::Text, "=m or t1,t2  edge detection method ([1<=m<=8][0<=t], def 1)");
  o->given = GIVEN(canny); o->check_order = 4;
  o->step = Step::Detect; o->separator = Separator::ShowMode; o->off = {&ShowOff::detection};
  // Position 0 puts the rule ahead of the thresholds, so a bad method is refused before anything
  // is stored.
  o->counts = {1, 2, 3}; o->rule = CannyMethod; o->rule_at = 0;
  // "3" is stored by the rule as first 3, second -1. "50,150" is stored by t1 and t2 as 50 and
  // 150. In "50," the second threshold falls back to -1 and is refused, whereas an empty first one
  // becomes 1.
  o->fields = {
      PanelField("method", "Canny_M", 8, "CannyM"),
      Number("t1", 1, AtLeast(0), TO(canny.first)).Needs(2).Slider("Canny_T1", 1000).Echo("CannyT1"),
      Number("t2", -1, AtLeast(0), TO(canny.second)).Needs(2).WithPrevious().Slider("Canny_T2", 1000).Echo("CannyT2"),
      Int("max", -1, AtLeast(0), TO(canny.threshold_max))};

  o = &add("line", V::Text, "=threshold    probabilistic hough line transform ([1<=t], def 100)");
  o->given = GIVEN(line); o->check_order = 3;
  o->step = Step::Detect; o->separator = Separator::ShowMode; o->off = {&ShowOff::detection};
  o->counts = {1, 2};
  o->fields = {
      Int("threshold", 100, AtLeast(1), TO(line.threshold)).Slider("Line_T", 500).Echo("LineT"),
      Int("max", -1, AtLeast(1), TO(line.threshold_max)).Keep().WithPrevious()};

  o = &add("hvdeg", V::Text, "=degree,r    horizontal vertical lines fix ([0-180][0-90], def 45,90)");
  o->given = GIVEN(hvdeg); o->check_order = 8;
  o->step = Step::Detect; o->separator = Separator::ShowMode; o->off = {&ShowOff::hvdeg};
  // Three fields are refused, so the two line switches are given together or not at all.
  o->counts = {1, 2, 4};
  o->fields = {
      Number("degree", 45, Between(0, 180), TO(hvdeg.degree)).Slider("HV_Deg", 180).Echo("HVDegree"),
      Number("range", 90, Between(0, 90), TO(hvdeg.range)).Slider("Range", 90).Echo("Range"),
      Int("h", 1, kSwitch, TO(hvdeg.horizontal_on)).Slider("H_Line", 1),
      Int("v", 1, kSwitch, TO(hvdeg.vertical_on)).WithPrevious().Slider("V_Line", 1)};

  // -outline and -pos print lines of their own, so they always need the separator.
  o = &add("outline", V::Text, "=t,b,l,r   detected outline positon fix ([1<=c<=max_count], def 1)");
  o->given = GIVEN(outline); o->check_order = 9;
  o->step = Step::Detect; o->separator = Separator::Always; o->off = {&ShowOff::outline};
  // Slider maxima: the numbers of candidate lines found.
  o->counts = {4, 6};
  // Refuses 0 and nothing else among whole numbers. The number of candidate lines isn't known at
  // this point, so a position beyond it passes this check.
  o->fields = {
      Int("t", 1, NotZero(), TO(outline.top)).Slider("O_Top", 0).Echo("OutlineTop"),
      Int("b", 1, NotZero(), TO(outline.bottom)).WithPrevious().Slider("O_Bottom", 0).Echo("OutlineBottom"),
      Int("l", 1, NotZero(), TO(outline.left)).WithPrevious().Slider("O_Left", 0).Echo("OutlineLeft"),
      Int("r", 1, NotZero(), TO(outline.right)).WithPrevious().Slider("O_Right", 0).Echo("OutlineRight"),
      Int("h", 1, kSwitch, TO(outline.horizontal_on)).Slider("H_Line", 1),
      Int("v", 1, kSwitch, TO(outline.vertical_on)).WithPrevious().Slider("V_Line", 1)};

  o = &add("pos", V::Text, "=m,tl,tr,bl,br corner points position fix ([mode,(x,y)...], def 0)");
  o->given = GIVEN(pos); o->check_order = 10;
  o->step = Step::Detect; o->separator = Separator::Always; o->off = {&ShowOff::pos};
  // Either the mode alone or the mode with all eight coordinates. Position 1 lets the rule see the
  // stored mode and still come before the coordinates.
  o->counts = {1, 9}; o->rule = PosWholeImage; o->rule_at = 1;
  o->fields = {
      Int("m", 0, kSwitch, TO(pos.mode)),
      Number("tlx", 0, Range(), TO_POS(top_left, x)).Keep(),
      Number("tly", 0, Range(), TO_POS(top_left, y)).Keep(),
      Number("trx", 0, Range(), TO_POS(top_right, x)).Keep(),
      Number("try", 0, Range(), TO_POS(top_right, y)).Keep(),
      Number("blx", 0, Range(), TO_POS(bottom_left, x)).Keep(),
      Number("bly", 0, Range(), TO_POS(bottom_left, y)).Keep(),
      Number("brx", 0, Range(), TO_POS(bottom_right, x)).Keep(),
      Number("bry", 0, Range(), TO_POS(bottom_right, y)).Keep()};

  // Straight from the image corners: no input viewer either.
  o = &add("noperscrop", V::Flag, "        no perspective crop processing");
  // No separator is set, so this option alone does not call for the separator line. The Prepare
  // step still makes StepAsked(Step::Prepare) true.
  o->given = GIVEN(noperscrop); o->step = Step::Prepare;

  o = &add("inter", V::Text, "=method      interpolation method (def lanczos4)");
  o->given = GIVEN(inter); o->check_order = 11;
  o->counts = {1, 2};
  // The second name is read when two are typed. Either one left empty is refused, unlike an empty
  // number with a usable fallback.
  o->fields = {Method("method", TO(inter.method)), Method("panel", TO(inter.panel_method))};

  o = &add("autocont", V::Text, "=clip     auto contrast ([0.0<=c<1000], def 0)");
  o->given = GIVEN(autocont); o->check_order = 13;
  o->step = Step::Tone; o->separator = Separator::ShowMode; o->off = {&ShowOff::autocont};
  o->counts = {1, 2, 3};
  // The clip is narrowed to single precision before its check, so a value just under 1000 that
  // rounds to 1000 is refused.
  o->fields = {
      Float("clip", 0, HalfOpen(0, 1000), TO(autocont.clip)).Slider("Clip", 999).Echo("AutoContrastClip"),
      Int("opacity", 100, kPercent, TO(autocont.opacity)).Slider("Opacity", 100).Echo("AutoContrastOpacity"),
      Int("on", 1, kSwitch, TO(autocont.on)).Slider("On/Off", 1)};

  o = &add("autoconta", V::Text, "=t,c,r   adaptive ac ([1<=t<=512][1<=c<=2560][0/1=r], def 4,10,0)");
  o->given = GIVEN(autoconta); o->check_order = 12;
  o->step = Step::Tone; o->separator = Separator::ShowMode; o->off = {&ShowOff::autoconta};
  o->counts = {2, 3, 4, 5, 6};
  // The fallbacks 0 and -1 lie outside their ranges, so tiles and clip have to be typed. The last
  // field gets the same effect from Refuse, which fails during conversion.
  o->fields = {
      Int("tiles", 0, AtLeast(1), TO(autoconta.tile)).Slider("Tile", 512).Echo("AutoContrastAdaptiveTile"),
      Number("clip", -1, Above(0), TO(autoconta.clip)).WithPrevious().Slider("Clip", 2560).Echo("AutoContrastAdaptiveClip"),
      Int("rgb", 0, kSwitch, TO(autoconta.rgb)).Slider("RGB", 1).Echo("AutoContrastAdaptiveRGB"),
      Int("opacity", 100, kPercent, TO(autoconta.opacity)).Slider("Opacity", 100).Echo("AutoContrastAdaptiveOpacity"),
      Int("on", 1, kSwitch, TO(autoconta.on)).Slider("On/Off", 1),
      Int("max", -1, Above(0), TO(autoconta.tile_max)).Refuse()};

  o = &add("levels", V::Text, "=g,s,h,s    lvs sigmoid ([0<=gs<=1000][0<=sh<=255], def 100,0,255,120)");
  o->given = GIVEN(levels); o->check_order = 14;
  o->step = Step::Tone; o->separator = Separator::ShowMode; o->off = {&ShowOff::levels};
  // The rule runs after the fields and matters for the form with three of them.
  o->counts = {3, 4, 5, 6, 7, 8}; o->rule = LevelsAlone;
  o->fields = {
      Int("g", 100, AtLeast(0), TO(levels.gamma)).Slider("Gamma", 1000).Echo("ContrastGamma"),
      Int("s", 0, kByte, TO(levels.shadow)).Slider("Shadow", 255).Echo("ContrastShadow"),
      Int("h", 255, kByte, TO(levels.highlight)).Slider("Highlight", 255).Echo("ContrastHighlight"),
      Int("k", 120, AtLeast(0), TO(levels.sigmoid)).Slider("Sigmoid", 1000).Echo("ContrastSigmoid"),
      Int("pl", 100, kPercent, TO(levels.opacity_levels)).Slider("OpacityL", 100).Echo("OpacityLevels"),
      Int("ps", 100, kPercent, TO(levels.opacity_sigmoid)).Slider("OpacityS", 100).Echo("OpacitySigmoid"),
      Int("lon", 1, kSwitch, TO(levels.levels_on)).Slider("On/Off Lvs", 1),
      Int("son", 1, kSwitch, TO(levels.sigmoid_on)).Slider("On/Off Sig", 1)};

  o = &add("nlmeans", V::Text, "=s,l,c     nlm denoise ([2<=s<=250][3<=l<=21][2<=c<=7], def 15,7,3)");
  o->given = GIVEN(nlmeans); o->check_order = 15;
  o->step = Step::Tone; o->separator = Separator::ShowMode; o->off = {&ShowOff::nlmeans};
  // Position 3 is the start of the group after s, l and c. The window comparison therefore comes
  // before a bad "colored" or opacity can fail.
  o->counts = {3, 4, 5, 6}; o->rule = DenoiseWindows; o->rule_at = 3;
  o->fields = {
      Float("s", 15, AtLeast(2), TO(nlmeans.spatial)).Slider("Spatial", 250).Echo("NLMeansSpatial"),
      Int("l", 7, AtLeast(3), TO(nlmeans.learn)).WithPrevious().Slider("Learn", 21).Echo("NLMeansLearn"),
      Int("c", 3, AtLeast(2), TO(nlmeans.compare)).WithPrevious().Slider("Compare", 7).Echo("NLMeansCompare"),
      Int("colored", -1, kSwitch, TO(nlmeans.colored)).Refuse().Slider("Colored", 1).Echo("NLMeansColored"),
      Int("opacity", 100, kPercent, TO(nlmeans.opacity)).Slider("Opacity", 100).Echo("NLMeansOpacity"),
      Int("on", 1, kSwitch, TO(nlmeans.on)).Slider("On/Off", 1)};

  o = &add("gray", V::Flag, "              output grayscale image");
  o->given = GIVEN(gray); o->step = Step::Mono; o->off = {&ShowOff::gray};

  o = &add("bin", V::Double, "=threshold     output binary image ([0-255, otsu:256])", 256);
  // The default of 256 passes the check as Otsu, and the panel's slider below reaches 256 for the
  // same reason.
  o->valid = ThresholdOrOtsu; o->given = GIVEN(bin); o->store = STORE_DOUBLE(bin.threshold);
  o->step = Step::Mono; o->separator = Separator::ShowMode; o->off = {&ShowOff::bin};
  o->fields = {PanelField("threshold", "Bin_t", 256, "Bin")};

  o = &add("binadp", V::Text, "=b,c        adaptive gaussian bin ([3,5,7...=b][0<=c<=256], def 15,8)");
  o->given = GIVEN(binadp); o->check_order = 16;
  o->step = Step::Mono; o->separator = Separator::ShowMode; o->off = {&ShowOff::binadp};
  o->counts = {2, 3};
  // An empty block becomes 15 and an empty c becomes 8. An empty max keeps block_max; a typed one
  // has to be odd and at least 3, like the block itself.
  o->fields = {
      Int("block", 15, Odd(AtLeast(3)), TO(binadp.block)).Slider("Block", 999).Echo("BinaryAdaptiveBlock"),
      Number("c", 8, AtLeast(0), TO(binadp.c)).WithPrevious().Slider("C", 255).Echo("BinaryAdaptiveC"),
      Int("max", 999, Odd(AtLeast(3)), TO(binadp.block_max)).Keep()};

  // low is below high, so the parser itself refuses a quality outside 0 to 100 and no `valid`
  // function is needed.
  o = &add("jpg", V::Int, "=quality       output jpeg quality ([0-100], def 95)", 95, 0, 100);
  o->given = GIVEN(jpg); o->store = STORE_INT(jpg.quality);
  o = &add("jpgbo", V::Flag, "             baseline optimized (def baseline standard)");
  o->given = GIVEN(jpgbo);
  o = &add("jpgp", V::Flag, "              progressive (def baseline standard)");
  o->given = GIVEN(jpgp);
  o = &add("jpgs", V::Int, "=yuv          chroma subsampling ([411/420/422/440/444], def 420)", 420);
  // The accepted values are scattered, so a low and high pair can't express them and a function
  // checks instead.
  o->valid = ChromaSubsampling; o->given = GIVEN(jpgs); o->store = STORE_INT(jpgs.subsampling);
  o = &add("png", V::Int, "=level         output png compression level ([0-9], def 3)", 3, 0, 9);
  o->given = GIVEN(png); o->store = STORE_INT(png.level);
  o = &add("webp", V::Int, "=quality      webp quality ([1-100(lossy)/101(lossless)], def 101)", 101, 1, 101);
  o->given = GIVEN(webp); o->store = STORE_INT(webp.quality);
  o = &add("tga", V::Flag, "               uncompressed targa (def rle)");
  o->given = GIVEN(tga);
  o = &add("tif", V::Flag, "               uncompressed tiff (def lzw)");
  o->given = GIVEN(tif);

  o = &add("show", V::Flag, "              show image processing window");
  // Naming "show" or "show_win" in -show_n turns off all three viewers at once.
  o->given = GIVEN(show); o->off = {&ShowOff::show1, &ShowOff::show2, &ShowOff::show3};
  o = &add("show_win", V::Text, "=x,y,w,h  show window position / size (top, left. width, height)");
  o->given = GIVEN(show_win); o->check_order = 17;
  o->off = {&ShowOff::show1, &ShowOff::show2, &ShowOff::show3};
  // Position 0 checks the pattern of empty fields before any number is converted.
  o->counts = {2, 4}; o->rule = ShowWinPlacement; o->rule_at = 0;
  // Keep is what lets a position or size be left out: the rule has already judged the empty texts,
  // and their settings stay as they were. Negative numbers are accepted.
  o->fields = {
      Int("x", 0, Range(), TO(show_win.x)).Keep(), Int("y", 0, Range(), TO(show_win.y)).Keep(),
      Int("w", 0, Range(), TO(show_win.w)).Keep(), Int("h", 0, Range(), TO(show_win.h)).Keep()};
  o = &add("show_n", V::Text, "=options    specific options no show window (e.g. rotpre,canny,pos...)");
  o->given = GIVEN(show_n); o->check_order = 18;
  // No counts and no fields are declared, so the rule reads the whole list as names.
  o->rule = ShowNNames;
  o = &add("dline", V::Text, "=px          drawing lines size image window ([1<=p<=255], def auto:0)");
  o->given = GIVEN(dline); o->check_order = 19;
  // Position 1 runs the rule between the two thicknesses. "3" gives 3 and 3, "3,5" gives 3 and
  // then 5 for the corner, and "3,,10" keeps the corner at 3 with a pick radius of 10. Run after
  // the fields, it would overwrite a typed t2.
  o->counts = {1, 2, 3}; o->rule = DlineCorner; o->rule_at = 1;
  o->fields = {
      Int("t1", 0, kByte, TO(dline.thickness)),
      Int("t2", 0, kByte, TO(dline.corner_thickness)).Keep(),
      Int("pick", 25, AtLeast(0), TO(dline.pick_radius))};
  o = &add("overwrite", V::Flag, "         overwrite output image");
  o->given = GIVEN(overwrite);
  o = &add("test", V::Flag, "              no output image");
  o->given = GIVEN(test);
  // -help ends the parse before anything is stored.
  add("help", V::Flag, "              print this message");
  // clang-format on
  return t;
}

#undef GIVEN
#undef STORE_INT
#undef STORE_DOUBLE
#undef TO
#undef TO_MARGIN
#undef TO_POS

}  // namespace

const std::vector<OptionRow>& Options() {
  // Built once, on the first call, and not changed afterwards, so references and pointers to its
  // rows and fields stay valid while the program runs.
  static const std::vector<OptionRow> table = MakeTable();
  return table;
}

// Compares the name without its leading dash. The returned row belongs to the shared table and
// must not be treated as a copy.
const OptionRow& Option(const std::string& name) {
  for (const OptionRow& option : Options()) {
    if (name == option.name) return option;
  }
  throw std::out_of_range("no option -" + name);
}

// Finds panel fields as well as list fields, so names have to differ within a row; the first match
// wins. An unknown option throws from Option() before any field is looked at.
const FieldRow& Field(const std::string& name, const std::string& field) {
  for (const FieldRow& f : Option(name).fields) {
    if (field == f.field) return f;
  }
  throw std::out_of_range("no field " + field + " of -" + name);
}

// A row's own `asked` test takes precedence over its given flag. The cast is needed because
// `given` returns a writable reference; here it is merely read. A row with neither, such as -help,
// yields false.
bool Asked(const OptionRow& option, const Settings& settings) {
  if (option.asked) return option.asked(settings);
  return option.given && option.given(const_cast<Settings&>(settings));
}

// For Step::Frame, -margin is enough to make this true, while -outsize counts only in its form
// with four fields.
bool StepAsked(Step step, const Settings& settings) {
  return std::any_of(Options().begin(), Options().end(), [&](const OptionRow& option) {
    return option.step == step && Asked(option, settings);
  });
}

// One set switch is enough, even for a row that lists three. A row without switches yields false.
bool SwitchedOff(const OptionRow& option, const ShowOff& off) {
  return std::any_of(option.off.begin(), option.off.end(),
                     [&](bool ShowOff::*member) { return off.*member; });
}

// Uses the same test for switches as ShowNNames, and the two must stay in step so that each listed
// name is accepted. Options sharing a switch are listed separately: procw, gblur, canny and line
// each appear.
std::vector<std::string> ShowNKeys() {
  std::vector<std::string> keys;
  for (const ViewerKey& key : kViewerKeys) keys.push_back(key.name);
  for (const OptionRow& option : Options()) {
    if (!option.off.empty()) keys.push_back(option.name);
  }
  return keys;
}

// -crop calls for the separator when show mode is on, -pos does so with or without it, and -jpg
// has no say in it. One option that needs the line is enough.
bool SeparatorNeeded(const Settings& settings) {
  return std::any_of(Options().begin(), Options().end(), [&](const OptionRow& option) {
    switch (option.separator) {
      case Separator::ShowMode:
        return settings.show.on && Asked(option, settings);
      case Separator::Always:
        return Asked(option, settings);
      case Separator::None:
        return false;
    }
    // Reached only if the field holds a value outside the enumerators; it also gives the lambda a
    // result on every path.
    return false;
  });
}

// Declares the options in table order, each with the value type its kind calls for. Field rules of
// text options and the `valid` functions are not applied here.
void DeclareOptions(cmdline::Parser& p) {
  for (const OptionRow& o : Options()) {
    switch (o.kind) {
      case ValueKind::Flag:
        p.add_flag(o.name, o.help);
        break;
      case ValueKind::Text:
        // The parser takes the list as a plain string with an empty default; splitting and
        // checking are left to TextOption and ReadValue.
        p.add_option<std::string>(o.name, o.help, "");
        break;
      case ValueKind::Double:
        p.add_option<double>(o.name, o.help, o.default_value);
        break;
      case ValueKind::Int: {
        const int value = static_cast<int>(o.default_value);
        // low below high means the row has a real range. The default of 0 and 0 selects the plain
        // form, which leaves rotpre, rotaft and jpgs to their `valid` functions.
        if (o.low < o.high) {
          p.add_option<int>(o.name, o.help, value, cmdline::RangeReader<int>(o.low, o.high));
        } else {
          p.add_option<int>(o.name, o.help, value);
        }
        break;
      }
    }
  }
  p.set_footer("<input-image> <output-image>");
  p.set_program_name("Rectilux.exe");
}

}  // namespace rectilux::cli
