// The option table of rectilux with the value checks of its comma-list
// options. Each row declares one option once; see cli/option_table.h.
#include "cli/option_table.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/fields.h"
#include "common/failure.h"

namespace rectilux::cli {

TextOption::TextOption(const cmdline::Parser& p, const std::string& name, const std::string& usage)
    : name_(name),
      value_(p.value_of<std::string>(name)),
      fields_(SplitList(value_)),
      usage_(usage) {}

double TextOption::Number(std::size_t i, double fallback) const {
  return empty(i) ? fallback : ParseNumber(fields_[i]);
}

int TextOption::Int(std::size_t i, int fallback) const {
  return empty(i) ? fallback : TruncateToInt(ParseNumber(fields_[i]));
}

void TextOption::Invalid() const {
  throw Failure(InvalidValueLine(name_, value_) + usage_, Stream::Err);
}

std::string InvalidValueLine(const std::string& name, const std::string& value) {
  return "option value is invalid: -" + name + "=" + value + "\n";
}

bool IsValidQuarterTurn(int degrees) {
  return degrees == 0 || (degrees % 90 == 0 && degrees >= -360 && degrees <= 360);
}

namespace {

// ---- Value checks of the comma-list options ---------------------------------

// A bound "0 to hi unsigned": the integer read as unsigned, so every
// negative value fails as well.
bool UpTo(int value, unsigned hi) { return static_cast<unsigned>(value) <= hi; }

bool IsOddPositive(int value) { return value > 0 && value % 2 == 1; }

}  // namespace

// Crop and trim: exactly four amounts, all converted before any is checked.
void CheckEdgeAmounts(const TextOption& o, EdgeAmounts& amounts) {
  o.Require(o.size() == 4);
  amounts.top = o.Number(0, 0);
  amounts.bottom = o.Number(1, 0);
  amounts.left = o.Number(2, 0);
  amounts.right = o.Number(3, 0);
  o.Require(amounts.top >= 0 && amounts.bottom >= 0 && amounts.left >= 0 && amounts.right >= 0);
}

namespace {

void CheckCrop(const TextOption& o, Settings& s) { CheckEdgeAmounts(o, s.crop.amounts); }
void CheckTrim(const TextOption& o, Settings& s) { CheckEdgeAmounts(o, s.trim.amounts); }

void CheckOutsize(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n == 2 || n == 4);
  s.outsize.width = o.Int(0, 0);
  s.outsize.height = o.Int(1, 0);
  if (n == 4) {
    s.outsize.width_max = o.Int(2, 0);
    s.outsize.height_max = o.Int(3, 0);
    s.outsize.range_given = true;
    o.Require(s.outsize.width_max >= 0 && s.outsize.height_max >= 0);
  }
  o.Require(s.outsize.width >= 0 && s.outsize.height >= 0);
}

void CheckProcw(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n == 1 || n == 2);
  s.procw.width = o.Int(0, 1000);
  if (n == 2 && !o.empty(1)) {
    s.procw.width_max = o.Int(1, -1);
    o.Require(s.procw.width_max >= 5);
  }
  o.Require(s.procw.width == 0 || s.procw.width >= 5);
}

void CheckGblur(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n == 1 || n == 2);
  s.gblur.size = o.Int(0, 3);
  if (n == 2 && !o.empty(1)) {
    s.gblur.size_max = o.Int(1, -1);
    o.Require(s.gblur.size_max == 0 || IsOddPositive(s.gblur.size_max));
  }
  o.Require(s.gblur.size == 0 || IsOddPositive(s.gblur.size));
}

void CheckLine(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n == 1 || n == 2);
  s.line.threshold = o.Int(0, 100);
  if (n == 2 && !o.empty(1)) {
    s.line.threshold_max = o.Int(1, -1);
    o.Require(s.line.threshold_max >= 1);
  }
  o.Require(s.line.threshold >= 1);
}

void CheckCanny(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n >= 1 && n <= 3);
  if (n == 1) {
    // The method form: one digit 1..8 exactly as written.
    const std::string& t = o.text(0);
    o.Require(t.size() == 1 && t[0] >= '1' && t[0] <= '8');
    s.canny.first = t[0] - '0';
    s.canny.second = -1;
    return;
  }
  s.canny.first = o.Number(0, 1);
  s.canny.second = o.Number(1, -1);
  o.Require(s.canny.first >= 0 && s.canny.second >= 0);
  if (n == 3) {
    s.canny.threshold_max = o.Int(2, -1);
    o.Require(s.canny.threshold_max >= 0);
  }
}

void CheckMargin(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n == 4 || n == 7 || n == 9);
  double* amounts[4] = {&s.margin.amounts.top, &s.margin.amounts.bottom, &s.margin.amounts.left,
                        &s.margin.amounts.right};
  for (std::size_t i = 0; i < 4; ++i) {
    if (o.empty(i)) continue;
    double value = ParseNumber(o.text(i));
    o.Require(value >= 0);
    // A field written with a decimal point is a ratio, stored negated.
    *amounts[i] = o.has_point(i) ? -value : value;
  }
  if (n >= 7) {
    s.margin.color_given = true;
    s.margin.red = o.Int(4, 0);
    s.margin.green = o.Int(5, 0);
    s.margin.blue = o.Int(6, 0);
    o.Require(UpTo(s.margin.red, 255) && UpTo(s.margin.green, 255) && UpTo(s.margin.blue, 255));
  }
  if (n == 9) {
    s.margin.vertical_max = o.Int(7, -1);
    s.margin.horizontal_max = o.Int(8, -1);
    o.Require(s.margin.vertical_max >= 0 && s.margin.horizontal_max >= 0);
  }
}

void CheckHvdeg(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n == 1 || n == 2 || n == 4);
  s.hvdeg.degree = o.Number(0, 45);
  o.Require(s.hvdeg.degree >= 0 && s.hvdeg.degree <= 180);
  if (n >= 2) {
    s.hvdeg.range = o.Number(1, 90);
    o.Require(s.hvdeg.range >= 0 && s.hvdeg.range <= 90);
  }
  if (n == 4) {
    s.hvdeg.horizontal_on = o.Int(2, 1);
    s.hvdeg.vertical_on = o.Int(3, 1);
    o.Require(UpTo(s.hvdeg.horizontal_on, 1) && UpTo(s.hvdeg.vertical_on, 1));
  }
}

void CheckOutline(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n == 4 || n == 6);
  s.outline.top = o.Int(0, 1);
  s.outline.bottom = o.Int(1, 1);
  s.outline.left = o.Int(2, 1);
  s.outline.right = o.Int(3, 1);
  o.Require(s.outline.top != 0 && s.outline.bottom != 0 && s.outline.left != 0 &&
            s.outline.right != 0);
  if (n == 6) {
    s.outline.horizontal_on = o.Int(4, 1);
    s.outline.vertical_on = o.Int(5, 1);
    o.Require(UpTo(s.outline.horizontal_on, 1) && UpTo(s.outline.vertical_on, 1));
  }
}

void CheckPos(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n == 1 || n == 9);
  s.pos.mode = o.Int(0, 0);
  o.Require(s.pos.mode == 0 || s.pos.mode == 1);
  PosPoint* corners[4] = {&s.pos.top_left, &s.pos.top_right, &s.pos.bottom_left,
                          &s.pos.bottom_right};
  if (s.pos.mode == 1) {
    // The whole image: every coordinate a ratio of its side.
    const double whole[4][2] = {{0, 0}, {1.0, 0}, {0, 1.0}, {1.0, 1.0}};
    for (int c = 0; c < 4; ++c) {
      *corners[c] = PosPoint{whole[c][0], whole[c][1], true, true};
    }
  }
  if (n == 9) {
    for (std::size_t c = 0; c < 4; ++c) {
      const std::size_t ix = 1 + 2 * c;
      const std::size_t iy = ix + 1;
      if (!o.empty(ix)) {
        corners[c]->x = ParseNumber(o.text(ix));
        corners[c]->x_ratio = o.has_point(ix);
      }
      if (!o.empty(iy)) {
        corners[c]->y = ParseNumber(o.text(iy));
        corners[c]->y_ratio = o.has_point(iy);
      }
    }
  }
}

// OpenCV interpolation code of a method name; -1 for an unknown name.
int InterpolationCode(const std::string& name) {
  if (name == "nearest") return 0;
  if (name == "linear") return 1;
  if (name == "cubic") return 2;
  if (name == "area") return 3;
  if (name == "lanczos4") return 4;
  return -1;
}

void CheckInter(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n == 1 || n == 2);
  const int method = InterpolationCode(o.text(0));
  o.Require(method >= 0);
  s.inter.method = method;
  if (n == 2) {
    const int panel_method = InterpolationCode(o.text(1));
    o.Require(panel_method >= 0);
    s.inter.panel_method = panel_method;
  }
}

void CheckAutoconta(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n >= 2 && n <= 6);
  s.autoconta.tile = o.Int(0, 0);
  s.autoconta.clip = o.Number(1, -1);
  o.Require(s.autoconta.tile >= 1 && s.autoconta.clip > 0);
  if (n >= 3) {
    s.autoconta.rgb = o.Int(2, 0);
    o.Require(UpTo(s.autoconta.rgb, 1));
  }
  if (n >= 4) {
    s.autoconta.opacity = o.Int(3, 100);
    o.Require(UpTo(s.autoconta.opacity, 100));
  }
  if (n >= 5) {
    s.autoconta.on = o.Int(4, 1);
    o.Require(UpTo(s.autoconta.on, 1));
  }
  if (n == 6) {
    o.Require(!o.empty(5));
    s.autoconta.tile_max = o.Int(5, -1);
    o.Require(s.autoconta.tile_max > 0);
  }
}

void CheckAutocont(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n >= 1 && n <= 3);
  s.autocont.clip = NarrowToFloat(o.Number(0, 0));
  o.Require(s.autocont.clip >= 0 && s.autocont.clip < 1000);
  if (n >= 2) {
    s.autocont.opacity = o.Int(1, 100);
    o.Require(UpTo(s.autocont.opacity, 100));
  }
  if (n == 3) {
    s.autocont.on = o.Int(2, 1);
    o.Require(UpTo(s.autocont.on, 1));
  }
}

void CheckLevels(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n >= 3 && n <= 8);
  s.levels.gamma = o.Int(0, 100);
  o.Require(s.levels.gamma >= 0);
  s.levels.shadow = o.Int(1, 0);
  o.Require(UpTo(s.levels.shadow, 255));
  s.levels.highlight = o.Int(2, 255);
  o.Require(UpTo(s.levels.highlight, 255));
  // Three values ask for levels alone: the sigmoid starts switched off.
  s.levels.sigmoid_on = (n == 3) ? 0 : 1;
  if (n >= 4) {
    s.levels.sigmoid = o.Int(3, 120);
    o.Require(s.levels.sigmoid >= 0);
  }
  if (n >= 5) {
    s.levels.opacity_levels = o.Int(4, 100);
    o.Require(UpTo(s.levels.opacity_levels, 100));
  }
  if (n >= 6) {
    s.levels.opacity_sigmoid = o.Int(5, 100);
    o.Require(UpTo(s.levels.opacity_sigmoid, 100));
  }
  if (n >= 7) {
    s.levels.levels_on = o.Int(6, 1);
    o.Require(UpTo(s.levels.levels_on, 1));
  }
  if (n == 8) {
    s.levels.sigmoid_on = o.Int(7, s.levels.sigmoid_on);
    o.Require(UpTo(s.levels.sigmoid_on, 1));
  }
}

void CheckNlmeans(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n >= 3 && n <= 6);
  s.nlmeans.spatial = NarrowToFloat(o.Number(0, 15));
  s.nlmeans.learn = o.Int(1, 7);
  s.nlmeans.compare = o.Int(2, 3);
  o.Require(s.nlmeans.spatial >= 2 && s.nlmeans.learn >= 3 && s.nlmeans.compare >= 2 &&
            s.nlmeans.compare < s.nlmeans.learn);
  if (n >= 4) {
    o.Require(!o.empty(3));
    s.nlmeans.colored = o.Int(3, -1);
    o.Require(UpTo(s.nlmeans.colored, 1));
  }
  if (n >= 5) {
    s.nlmeans.opacity = o.Int(4, 100);
    o.Require(UpTo(s.nlmeans.opacity, 100));
  }
  if (n == 6) {
    s.nlmeans.on = o.Int(5, 1);
    o.Require(UpTo(s.nlmeans.on, 1));
  }
}

void CheckBinadp(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n == 2 || n == 3);
  s.binadp.block = o.Int(0, 15);
  s.binadp.c = o.Number(1, 8);
  o.Require(s.binadp.block >= 3 && s.binadp.c >= 0 && s.binadp.block % 2 == 1);
  if (n == 3 && !o.empty(2)) {
    s.binadp.block_max = o.Int(2, 999);
    o.Require(s.binadp.block_max >= 3 && s.binadp.block_max % 2 == 1);
  }
}

void CheckShowWin(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n == 2 || n == 4);
  const bool x_empty = o.empty(0);
  const bool y_empty = o.empty(1);
  const bool w_empty = n == 2 || o.empty(2);
  const bool h_empty = n == 2 || o.empty(3);
  o.Require(!(x_empty && y_empty && w_empty && h_empty));
  o.Require(x_empty == y_empty);
  o.Require(w_empty == h_empty);
  if (x_empty) {
    s.show_win.geometry = Placement::Resize;
  } else if (w_empty) {
    s.show_win.geometry = Placement::Move;
  } else {
    s.show_win.geometry = Placement::MoveAndResize;
  }
  if (!x_empty) {
    s.show_win.x = o.Int(0, 0);
    s.show_win.y = o.Int(1, 0);
  }
  if (!w_empty) {
    s.show_win.w = o.Int(2, 0);
    s.show_win.h = o.Int(3, 0);
  }
}

void CheckDline(const TextOption& o, Settings& s) {
  const std::size_t n = o.size();
  o.Require(n >= 1 && n <= 3);
  s.dline.thickness = o.Int(0, 0);
  o.Require(UpTo(s.dline.thickness, 255));
  s.dline.corner_thickness = s.dline.thickness;
  if (n >= 2) {
    s.dline.corner_thickness = o.Int(1, s.dline.corner_thickness);
    o.Require(UpTo(s.dline.corner_thickness, 255));
  }
  if (n == 3) {
    s.dline.pick_radius = o.Int(2, 25);
    o.Require(s.dline.pick_radius >= 0);
  }
}

// The names -show_n accepts besides the options' own: the three viewers.
struct ViewerKey {
  const char* name;
  bool ShowOff::*off;
};
const ViewerKey kViewerKeys[] = {
    {"show1", &ShowOff::show1}, {"show2", &ShowOff::show2}, {"show3", &ShowOff::show3}};

void CheckShowN(const TextOption& o, Settings& s) {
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
    for (const OptionRow& option : Options()) {
      if (t != option.name || option.off.empty()) continue;
      for (bool ShowOff::*off : option.off) s.show_n.*off = true;
      known = true;
    }
    if (!known) o.Invalid();
  }
}

// ---- Early checks of the one-number options ---------------------------------

bool QuarterTurn(double degrees) { return IsValidQuarterTurn(static_cast<int>(degrees)); }

bool ThresholdOrOtsu(double t) { return (t >= 0 && t <= 255) || t == 256; }

bool ChromaSubsampling(double v) {
  return v == 444 || v == 422 || v == 440 || v == 420 || v == 411;
}

// ---- The table -------------------------------------------------------------

// Accessors of one Settings group, written once per row.
#define GIVEN(group) [](Settings& s) -> bool& { return s.group.given; }
#define STORE_INT(member) [](Settings& s, double v) { s.member = static_cast<int>(v); }
#define STORE_DOUBLE(member) [](Settings& s, double v) { s.member = v; }

// Sliders and echo keys shared by several panels.
const FieldRow kOnOff{"on", "On/Off", 1, nullptr};
const FieldRow kHorizontalOn{"h", "H_Line", 1, nullptr};
const FieldRow kVerticalOn{"v", "V_Line", 1, nullptr};

std::vector<OptionRow> MakeTable() {
  using V = ValueKind;
  std::vector<OptionRow> t;
  // A new row: name, kind, help line, and for one-number options the
  // default and the read range.
  auto add = [&t](const char* name, ValueKind kind, const char* help, double default_value = 0,
                  int low = 0, int high = 0) -> OptionRow& {
    OptionRow& row = t.emplace_back();
    row.name = name, row.kind = kind, row.help = help;
    row.default_value = default_value, row.low = low, row.high = high;
    return row;
  };
  OptionRow* o = nullptr;
  // clang-format off
  o = &add("outsize", V::Text, "=w,h       output image width height ([1<=p], def auto:0)");
  o->given = GIVEN(outsize); o->check = CheckOutsize; o->check_order = 0;
  o->asked = [](const Settings& s) { return s.outsize.range_given; };
  o->step = Step::Frame; o->separator = Separator::ShowMode;
  // Slider maxima: the given fields, else twice the automatic size.
  o->fields = {{"w", "Width", 0, "OutputWidth"}, {"h", "Height", 0, "OutputHeight"}};

  o = &add("crop", V::Text, "=t,b,l,r      crop pre-proc ratio or px ([0.0<=r<1.0][1<=p], def 0)");
  o->given = GIVEN(crop); o->check = CheckCrop; o->check_order = 5;
  o->step = Step::Prepare; o->separator = Separator::ShowMode; o->off = {&ShowOff::crop};
  // Slider maxima: the image's height or width less one.
  o->fields = {{"t", "C_Top", 0, "CropTop"}, {"b", "C_Bottom", 0, "CropBottom"},
               {"l", "C_Left", 0, "CropLeft"}, {"r", "C_Right", 0, "CropRight"}};

  o = &add("margin", V::Text, "=t,b,l,r    margin after proc ratio or px ([0.0<=r][1<=p], def 0)");
  o->given = GIVEN(margin); o->check = CheckMargin; o->check_order = 6;
  o->step = Step::Frame; o->separator = Separator::ShowMode; o->off = {&ShowOff::margin};
  // Margin slider maxima: the given vmax/hmax, else from the page's share of the image.
  o->fields = {{"t", "M_Top", 0, "MarginTop"}, {"b", "M_Bottom", 0, "MarginBottom"},
               {"l", "M_Left", 0, "MarginLeft"}, {"r", "M_Right", 0, "MarginRight"},
               {"R", "BGC_R", 255, "BGColorR"}, {"G", "BGC_G", 255, "BGColorG"},
               {"B", "BGC_B", 255, "BGColorB"}};

  o = &add("trim", V::Text, "=t,b,l,r      trim after proc ratio or px ([0.0<=r<1.0][1<=p], def 0)");
  o->given = GIVEN(trim); o->check = CheckTrim; o->check_order = 7;
  o->step = Step::Frame; o->separator = Separator::ShowMode; o->off = {&ShowOff::trim};
  o->fields = {{"t", "T_Top", 0, "TrimTop"}, {"b", "T_Bottom", 0, "TrimBottom"},
               {"l", "T_Left", 0, "TrimLeft"}, {"r", "T_Right", 0, "TrimRight"}};

  o = &add("rotpre", V::Int, "=degree     rotate pre-proc ([90,180,270 or -90,-180,-270], def 0)", 0);
  o->valid = QuarterTurn; o->given = GIVEN(rotpre); o->store = STORE_INT(rotpre.angle);
  o->step = Step::Prepare; o->separator = Separator::ShowMode; o->off = {&ShowOff::rotpre};
  o->fields = {{"degree", "P_Rotate", 360, "RotatePre"}};

  o = &add("rotaft", V::Int, "=degree     rotate after proc ([90,180,270 or -90,-180,-270], def 0)", 0);
  o->valid = QuarterTurn; o->given = GIVEN(rotaft); o->store = STORE_INT(rotaft.angle);
  o->step = Step::Frame; o->separator = Separator::ShowMode; o->off = {&ShowOff::rotaft};
  o->fields = {{"degree", "A_Rotate", 360, "RotateAft"}};

  // The four detection options share one panel and one -show_n switch.
  o = &add("procw", V::Text, "=px          detection processing image width ([5<=p], def 1000)");
  o->given = GIVEN(procw); o->check = CheckProcw; o->check_order = 1;
  o->step = Step::Detect; o->separator = Separator::ShowMode; o->off = {&ShowOff::detection};
  o->fields = {{"width", "Proc_W", 2500, nullptr}};

  o = &add("gblur", V::Text, "=oddnum      gaussian blur for detection ([0,3,5,7...], def 3)");
  o->given = GIVEN(gblur); o->check = CheckGblur; o->check_order = 2;
  o->step = Step::Detect; o->separator = Separator::ShowMode; o->off = {&ShowOff::detection};
  o->fields = {{"size", "G_Blur", 25, "GBlur"}};

  o = &add("canny", V::Text, "=m or t1,t2  edge detection method ([1<=m<=8][0<=t], def 1)");
  o->given = GIVEN(canny); o->check = CheckCanny; o->check_order = 4;
  o->step = Step::Detect; o->separator = Separator::ShowMode; o->off = {&ShowOff::detection};
  o->fields = {{"method", "Canny_M", 8, "CannyM"}, {"t1", "Canny_T1", 1000, "CannyT1"},
               {"t2", "Canny_T2", 1000, "CannyT2"}};

  o = &add("line", V::Text, "=threshold    probabilistic hough line transform ([1<=t], def 100)");
  o->given = GIVEN(line); o->check = CheckLine; o->check_order = 3;
  o->step = Step::Detect; o->separator = Separator::ShowMode; o->off = {&ShowOff::detection};
  o->fields = {{"threshold", "Line_T", 500, "LineT"}};

  o = &add("hvdeg", V::Text, "=degree,r    horizontal vertical lines fix ([0-180][0-90], def 45,90)");
  o->given = GIVEN(hvdeg); o->check = CheckHvdeg; o->check_order = 8;
  o->step = Step::Detect; o->separator = Separator::ShowMode; o->off = {&ShowOff::hvdeg};
  o->fields = {{"degree", "HV_Deg", 180, "HVDegree"}, {"range", "Range", 90, "Range"},
               kHorizontalOn, kVerticalOn};

  // -outline and -pos print lines of their own, so they always need the separator.
  o = &add("outline", V::Text, "=t,b,l,r   detected outline positon fix ([1<=c<=max_count], def 1)");
  o->given = GIVEN(outline); o->check = CheckOutline; o->check_order = 9;
  o->step = Step::Detect; o->separator = Separator::Always; o->off = {&ShowOff::outline};
  // Slider maxima: the numbers of candidate lines found.
  o->fields = {{"t", "O_Top", 0, "OutlineTop"}, {"b", "O_Bottom", 0, "OutlineBottom"},
               {"l", "O_Left", 0, "OutlineLeft"}, {"r", "O_Right", 0, "OutlineRight"},
               kHorizontalOn, kVerticalOn};

  o = &add("pos", V::Text, "=m,tl,tr,bl,br corner points position fix ([mode,(x,y)...], def 0)");
  o->given = GIVEN(pos); o->check = CheckPos; o->check_order = 10;
  o->step = Step::Detect; o->separator = Separator::Always; o->off = {&ShowOff::pos};

  // Straight from the image corners: no input viewer either.
  o = &add("noperscrop", V::Flag, "        no perspective crop processing");
  o->given = GIVEN(noperscrop); o->step = Step::Prepare;

  o = &add("inter", V::Text, "=method      interpolation method (def lanczos4)");
  o->given = GIVEN(inter); o->check = CheckInter; o->check_order = 11;

  o = &add("autocont", V::Text, "=clip     auto contrast ([0.0<=c<1000], def 0)");
  o->given = GIVEN(autocont); o->check = CheckAutocont; o->check_order = 13;
  o->step = Step::Tone; o->separator = Separator::ShowMode; o->off = {&ShowOff::autocont};
  o->fields = {kOnOff, {"clip", "Clip", 999, "AutoContrastClip"},
               {"opacity", "Opacity", 100, "AutoContrastOpacity"}};

  o = &add("autoconta", V::Text, "=t,c,r   adaptive ac ([1<=t<=512][1<=c<=2560][0/1=r], def 4,10,0)");
  o->given = GIVEN(autoconta); o->check = CheckAutoconta; o->check_order = 12;
  o->step = Step::Tone; o->separator = Separator::ShowMode; o->off = {&ShowOff::autoconta};
  o->fields = {kOnOff, {"tiles", "Tile", 512, "AutoContrastAdaptiveTile"},
               {"clip", "Clip", 2560, "AutoContrastAdaptiveClip"},
               {"rgb", "RGB", 1, "AutoContrastAdaptiveRGB"},
               {"opacity", "Opacity", 100, "AutoContrastAdaptiveOpacity"}};

  o = &add("levels", V::Text, "=g,s,h,s    lvs sigmoid ([0<=gs<=1000][0<=sh<=255], def 100,0,255,120)");
  o->given = GIVEN(levels); o->check = CheckLevels; o->check_order = 14;
  o->step = Step::Tone; o->separator = Separator::ShowMode; o->off = {&ShowOff::levels};
  o->fields = {{"lon", "On/Off Lvs", 1, nullptr}, {"g", "Gamma", 1000, "ContrastGamma"},
               {"s", "Shadow", 255, "ContrastShadow"}, {"h", "Highlight", 255, "ContrastHighlight"},
               {"pl", "OpacityL", 100, "OpacityLevels"}, {"son", "On/Off Sig", 1, nullptr},
               {"k", "Sigmoid", 1000, "ContrastSigmoid"}, {"ps", "OpacityS", 100, "OpacitySigmoid"}};

  o = &add("nlmeans", V::Text, "=s,l,c     nlm denoise ([2<=s<=250][3<=l<=21][2<=c<=7], def 15,7,3)");
  o->given = GIVEN(nlmeans); o->check = CheckNlmeans; o->check_order = 15;
  o->step = Step::Tone; o->separator = Separator::ShowMode; o->off = {&ShowOff::nlmeans};
  o->fields = {kOnOff, {"s", "Spatial", 250, "NLMeansSpatial"}, {"l", "Learn", 21, "NLMeansLearn"},
               {"c", "Compare", 7, "NLMeansCompare"}, {"colored", "Colored", 1, "NLMeansColored"},
               {"opacity", "Opacity", 100, "NLMeansOpacity"}};

  o = &add("gray", V::Flag, "              output grayscale image");
  o->given = GIVEN(gray); o->step = Step::Mono; o->off = {&ShowOff::gray};

  o = &add("bin", V::Double, "=threshold     output binary image ([0-255, otsu:256])", 256);
  o->valid = ThresholdOrOtsu; o->given = GIVEN(bin); o->store = STORE_DOUBLE(bin.threshold);
  o->step = Step::Mono; o->separator = Separator::ShowMode; o->off = {&ShowOff::bin};
  o->fields = {{"threshold", "Bin_t", 256, "Bin"}};

  o = &add("binadp", V::Text, "=b,c        adaptive gaussian bin ([3,5,7...=b][0<=c<=256], def 15,8)");
  o->given = GIVEN(binadp); o->check = CheckBinadp; o->check_order = 16;
  o->step = Step::Mono; o->separator = Separator::ShowMode; o->off = {&ShowOff::binadp};
  o->fields = {{"block", "Block", 999, "BinaryAdaptiveBlock"}, {"c", "C", 255, "BinaryAdaptiveC"}};

  o = &add("jpg", V::Int, "=quality       output jpeg quality ([0-100], def 95)", 95, 0, 100);
  o->given = GIVEN(jpg); o->store = STORE_INT(jpg.quality);
  o = &add("jpgbo", V::Flag, "             baseline optimized (def baseline standard)");
  o->given = GIVEN(jpgbo);
  o = &add("jpgp", V::Flag, "              progressive (def baseline standard)");
  o->given = GIVEN(jpgp);
  o = &add("jpgs", V::Int, "=yuv          chroma subsampling ([411/420/422/440/444], def 420)", 420);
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
  o->given = GIVEN(show); o->off = {&ShowOff::show1, &ShowOff::show2, &ShowOff::show3};
  o = &add("show_win", V::Text, "=x,y,w,h  show window position / size (top, left. width, height)");
  o->given = GIVEN(show_win); o->check = CheckShowWin; o->check_order = 17;
  o->off = {&ShowOff::show1, &ShowOff::show2, &ShowOff::show3};
  o = &add("show_n", V::Text, "=options    specific options no show window (e.g. rotpre,canny,pos...)");
  o->given = GIVEN(show_n); o->check = CheckShowN; o->check_order = 18;
  o = &add("dline", V::Text, "=px          drawing lines size image window ([1<=p<=255], def auto:0)");
  o->given = GIVEN(dline); o->check = CheckDline; o->check_order = 19;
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

}  // namespace

const std::vector<OptionRow>& Options() {
  static const std::vector<OptionRow> table = MakeTable();
  return table;
}

const OptionRow& Option(const std::string& name) {
  for (const OptionRow& option : Options()) {
    if (name == option.name) return option;
  }
  throw std::out_of_range("no option -" + name);
}

const FieldRow& Field(const std::string& name, const std::string& field) {
  for (const FieldRow& f : Option(name).fields) {
    if (field == f.field) return f;
  }
  throw std::out_of_range("no field " + field + " of -" + name);
}

bool Asked(const OptionRow& option, const Settings& settings) {
  if (option.asked) return option.asked(settings);
  return option.given && option.given(const_cast<Settings&>(settings));
}

bool StepAsked(Step step, const Settings& settings) {
  return std::any_of(Options().begin(), Options().end(), [&](const OptionRow& option) {
    return option.step == step && Asked(option, settings);
  });
}

bool SwitchedOff(const OptionRow& option, const ShowOff& off) {
  return std::any_of(option.off.begin(), option.off.end(),
                     [&](bool ShowOff::*member) { return off.*member; });
}

std::vector<std::string> ShowNKeys() {
  std::vector<std::string> keys;
  for (const ViewerKey& key : kViewerKeys) keys.push_back(key.name);
  for (const OptionRow& option : Options()) {
    if (!option.off.empty()) keys.push_back(option.name);
  }
  return keys;
}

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
    return false;
  });
}

void DeclareOptions(cmdline::Parser& p) {
  for (const OptionRow& o : Options()) {
    switch (o.kind) {
      case ValueKind::Flag:
        p.add_flag(o.name, o.help);
        break;
      case ValueKind::Text:
        p.add_option<std::string>(o.name, o.help, "");
        break;
      case ValueKind::Double:
        p.add_option<double>(o.name, o.help, o.default_value);
        break;
      case ValueKind::Int: {
        const int value = static_cast<int>(o.default_value);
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
