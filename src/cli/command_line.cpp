// The option table, the parse, the help text, the early checks, the gate and
// the value checks of one command line.
#include "cli/command_line.h"

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cli/option_parser.h"
#include "cli/fields.h"
#include "common/failure.h"

namespace rectilux::cli {

namespace {

// The argument table holds the program path and at most 31 arguments; a
// longer command line is refused as a whole rather than cut short.
constexpr int kMaxArgumentCount = 32;

// Declares the 37 options in their usage order, the footer and the program
// name.
void DeclareOptions(cmdline::Parser& p) {
  // clang-format off
  p.add_option<std::string>("outsize", "=w,h       output image width height ([1<=p], def auto:0)", "");
  p.add_option<std::string>("crop", "=t,b,l,r      crop pre-proc ratio or px ([0.0<=r<1.0][1<=p], def 0)", "");
  p.add_option<std::string>("margin", "=t,b,l,r    margin after proc ratio or px ([0.0<=r][1<=p], def 0)", "");
  p.add_option<std::string>("trim", "=t,b,l,r      trim after proc ratio or px ([0.0<=r<1.0][1<=p], def 0)", "");
  p.add_option<int>("rotpre", "=degree     rotate pre-proc ([90,180,270 or -90,-180,-270], def 0)", 0);
  p.add_option<int>("rotaft", "=degree     rotate after proc ([90,180,270 or -90,-180,-270], def 0)", 0);
  p.add_option<std::string>("procw", "=px          detection processing image width ([5<=p], def 1000)", "");
  p.add_option<std::string>("gblur", "=oddnum      gaussian blur for detection ([0,3,5,7...], def 3)", "");
  p.add_option<std::string>("canny", "=m or t1,t2  edge detection method ([1<=m<=8][0<=t], def 1)", "");
  p.add_option<std::string>("line", "=threshold    probabilistic hough line transform ([1<=t], def 100)", "");
  p.add_option<std::string>("hvdeg", "=degree,r    horizontal vertical lines fix ([0-180][0-90], def 45,90)", "");
  p.add_option<std::string>("outline", "=t,b,l,r   detected outline positon fix ([1<=c<=max_count], def 1)", "");
  p.add_option<std::string>("pos", "=m,tl,tr,bl,br corner points position fix ([mode,(x,y)...], def 0)", "");
  p.add_flag("noperscrop", "        no perspective crop processing");
  p.add_option<std::string>("inter", "=method      interpolation method (def lanczos4)", "");
  p.add_option<std::string>("autocont", "=clip     auto contrast ([0.0<=c<1000], def 0)", "");
  p.add_option<std::string>("autoconta", "=t,c,r   adaptive ac ([1<=t<=512][1<=c<=2560][0/1=r], def 4,10,0)", "");
  p.add_option<std::string>("levels", "=g,s,h,s    lvs sigmoid ([0<=gs<=1000][0<=sh<=255], def 100,0,255,120)", "");
  p.add_option<std::string>("nlmeans", "=s,l,c     nlm denoise ([2<=s<=250][3<=l<=21][2<=c<=7], def 15,7,3)", "");
  p.add_flag("gray", "              output grayscale image");
  p.add_option<double>("bin", "=threshold     output binary image ([0-255, otsu:256])", 256);
  p.add_option<std::string>("binadp", "=b,c        adaptive gaussian bin ([3,5,7...=b][0<=c<=256], def 15,8)", "");
  p.add_option<int>("jpg", "=quality       output jpeg quality ([0-100], def 95)", 95, cmdline::RangeReader<int>(0, 100));
  p.add_flag("jpgbo", "             baseline optimized (def baseline standard)");
  p.add_flag("jpgp", "              progressive (def baseline standard)");
  p.add_option<int>("jpgs", "=yuv          chroma subsampling ([411/420/422/440/444], def 420)", 420);
  p.add_option<int>("png", "=level         output png compression level ([0-9], def 3)", 3, cmdline::RangeReader<int>(0, 9));
  p.add_option<int>("webp", "=quality      webp quality ([1-100(lossy)/101(lossless)], def 101)", 101, cmdline::RangeReader<int>(1, 101));
  p.add_flag("tga", "               uncompressed targa (def rle)");
  p.add_flag("tif", "               uncompressed tiff (def lzw)");
  p.add_flag("show", "              show image processing window");
  p.add_option<std::string>("show_win", "=x,y,w,h  show window position / size (top, left. width, height)", "");
  p.add_option<std::string>("show_n", "=options    specific options no show window (e.g. rotpre,canny,pos...)", "");
  p.add_option<std::string>("dline", "=px          drawing lines size image window ([1<=p<=255], def auto:0)", "");
  p.add_flag("overwrite", "         overwrite output image");
  p.add_flag("test", "              no output image");
  p.add_flag("help", "              print this message");
  // clang-format on
  p.set_footer("<input-image> <output-image>");
  p.set_program_name("Rectilux.exe");
}

// The line every failing check writes: "option value is invalid: -name=value".
std::string InvalidLine(const std::string& name, const std::string& value) {
  return "option value is invalid: -" + name + "=" + value + "\n";
}

// A bound "0 to hi unsigned": the integer read as unsigned, so every
// negative value fails as well.
bool UpTo(int value, unsigned hi) { return static_cast<unsigned>(value) <= hi; }

bool IsOddPositive(int value) { return value > 0 && value % 2 == 1; }

// The comma fields of one given text option, with the conversions of the
// value checks and the failure that ends the run with the usage text.
class TextOption {
 public:
  TextOption(const cmdline::Parser& p, const std::string& name, const std::string& usage)
      : name_(name),
        value_(p.value_of<std::string>(name)),
        fields_(SplitList(value_)),
        usage_(usage) {}

  std::size_t size() const { return fields_.size(); }
  const std::string& value() const { return value_; }
  const std::string& text(std::size_t i) const { return fields_[i]; }
  bool empty(std::size_t i) const { return fields_[i].empty(); }
  bool has_point(std::size_t i) const { return fields_[i].find('.') != std::string::npos; }

  // Field i as a number; `fallback` when the field is empty.
  double Number(std::size_t i, double fallback) const {
    return empty(i) ? fallback : ParseNumber(fields_[i]);
  }
  // Field i as an integer (truncated toward zero); `fallback` when empty.
  int Int(std::size_t i, int fallback) const {
    return empty(i) ? fallback : TruncateToInt(ParseNumber(fields_[i]));
  }

  void Require(bool ok) const {
    if (!ok) Invalid();
  }
  [[noreturn]] void Invalid() const {
    throw Failure(InvalidLine(name_, value_) + usage_, Stream::Err);
  }

 private:
  std::string name_;
  std::string value_;
  std::vector<std::string> fields_;
  const std::string& usage_;
};

// Crop and trim: exactly four amounts, all converted before any is checked.
void CheckEdgeAmounts(const TextOption& o, EdgeAmounts& amounts) {
  o.Require(o.size() == 4);
  amounts.top = o.Number(0, 0);
  amounts.bottom = o.Number(1, 0);
  amounts.left = o.Number(2, 0);
  amounts.right = o.Number(3, 0);
  o.Require(amounts.top >= 0 && amounts.bottom >= 0 && amounts.left >= 0 && amounts.right >= 0);
}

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

void CheckShowN(const TextOption& o, Settings& s) {
  o.Require(!o.value().empty());
  auto& n = s.show_n;
  for (std::size_t i = 0; i < o.size(); ++i) {
    const std::string& t = o.text(i);
    if (t == "show" || t == "show_win") {
      n.show1 = n.show2 = n.show3 = true;
    } else if (t == "show1") {
      n.show1 = true;
    } else if (t == "show2") {
      n.show2 = true;
    } else if (t == "show3") {
      n.show3 = true;
    } else if (t == "canny" || t == "procw" || t == "gblur" || t == "line") {
      n.detection = true;
    } else if (t == "rotpre") {
      n.rotpre = true;
    } else if (t == "crop") {
      n.crop = true;
    } else if (t == "hvdeg") {
      n.hvdeg = true;
    } else if (t == "outline") {
      n.outline = true;
    } else if (t == "pos") {
      n.pos = true;
    } else if (t == "margin") {
      n.margin = true;
    } else if (t == "trim") {
      n.trim = true;
    } else if (t == "rotaft") {
      n.rotaft = true;
    } else if (t == "autoconta") {
      n.autoconta = true;
    } else if (t == "autocont") {
      n.autocont = true;
    } else if (t == "levels") {
      n.levels = true;
    } else if (t == "nlmeans") {
      n.nlmeans = true;
    } else if (t == "gray") {
      n.gray = true;
    } else if (t == "bin") {
      n.bin = true;
    } else if (t == "binadp") {
      n.binadp = true;
    } else {
      o.Invalid();
    }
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

bool IsQuarterTurn(int degrees) {
  return degrees == 0 || (degrees % 90 == 0 && degrees >= -360 && degrees <= 360);
}

bool IsChromaSubsampling(int value) {
  return value == 444 || value == 422 || value == 440 || value == 420 || value == 411;
}

std::string DefaultFormat(double value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

}  // namespace

bool IsValidQuarterTurn(int degrees) { return IsQuarterTurn(degrees); }

std::string InvalidValueLine(const std::string& name, const std::string& value) {
  return InvalidLine(name, value);
}

EdgeAmounts CheckEdgeAmountsOption(const cmdline::Parser& parser, const std::string& name,
                                   const std::string& usage) {
  EdgeAmounts amounts;
  CheckEdgeAmounts(TextOption(parser, name, usage), amounts);
  return amounts;
}

std::string UsageText() {
  cmdline::Parser p;
  DeclareOptions(p);
  return p.usage();
}

Settings ParseCommandLine(int argc, const char* const* argv) {
  cmdline::Parser p;
  DeclareOptions(p);
  const std::string usage = p.usage();

  if (argc > kMaxArgumentCount) {
    throw Failure("Error: too many arguments (at most 31 are accepted)\n" + usage, Stream::Err);
  }

  bool run_ok = p.parse(argc, argv);

  // Help: the usage text on standard output, whatever the parse reported.
  if (argc == 1 || p.is_given("help")) throw Failure(usage, Stream::Out, 1);

  // Early checks: their lines come first on the error stream, before the
  // collected parse errors and the usage text of the failure exit.
  std::string early;
  const int rotpre = p.value_of<int>("rotpre");
  if (!IsQuarterTurn(rotpre)) {
    early += InvalidLine("rotpre", std::to_string(rotpre));
    run_ok = false;
  }
  const int rotaft = p.value_of<int>("rotaft");
  if (!IsQuarterTurn(rotaft)) {
    early += InvalidLine("rotaft", std::to_string(rotaft));
    run_ok = false;
  }
  const double bin = p.value_of<double>("bin");
  if (!((bin >= 0 && bin <= 255) || bin == 256)) {
    early += InvalidLine("bin", DefaultFormat(bin));
    run_ok = false;
  }
  const int jpgs = p.value_of<int>("jpgs");
  bool jpgs_failed = false;
  if (p.is_given("jpgs") && !IsChromaSubsampling(jpgs)) {
    early += InvalidLine("jpgs", std::to_string(jpgs));
    jpgs_failed = true;
  }

  // Gate: the failure exit unless everything so far passed and exactly two
  // paths were given.
  if (jpgs_failed || !run_ok || p.positional().size() != 2) {
    throw Failure(early + p.error_text() + usage, Stream::Err);
  }

  Settings s;
  s.rotpre.given = p.is_given("rotpre");
  s.rotpre.angle = rotpre;
  s.rotaft.given = p.is_given("rotaft");
  s.rotaft.angle = rotaft;
  s.bin.given = p.is_given("bin");
  s.bin.threshold = bin;
  s.jpgs.given = p.is_given("jpgs");
  s.jpgs.subsampling = jpgs;
  s.jpg.given = p.is_given("jpg");
  s.jpg.quality = p.value_of<int>("jpg");
  s.png.given = p.is_given("png");
  s.png.level = p.value_of<int>("png");
  s.webp.given = p.is_given("webp");
  s.webp.quality = p.value_of<int>("webp");
  s.noperscrop.given = p.is_given("noperscrop");
  s.gray.given = p.is_given("gray");
  s.jpgbo.given = p.is_given("jpgbo");
  s.jpgp.given = p.is_given("jpgp");
  s.tga.given = p.is_given("tga");
  s.tif.given = p.is_given("tif");
  s.overwrite.given = p.is_given("overwrite");
  s.test.given = p.is_given("test");

  // Value checks in their fixed order; the first failure ends the run.
  auto check = [&](const char* name, bool& given, void (*fn)(const TextOption&, Settings&)) {
    given = p.is_given(name);
    if (given) fn(TextOption(p, name, usage), s);
  };
  check("outsize", s.outsize.given, CheckOutsize);
  check("procw", s.procw.given, CheckProcw);
  check("gblur", s.gblur.given, CheckGblur);
  check("line", s.line.given, CheckLine);
  check("canny", s.canny.given, CheckCanny);
  check("crop", s.crop.given,
        [](const TextOption& o, Settings& st) { CheckEdgeAmounts(o, st.crop.amounts); });
  check("margin", s.margin.given, CheckMargin);
  check("trim", s.trim.given,
        [](const TextOption& o, Settings& st) { CheckEdgeAmounts(o, st.trim.amounts); });
  check("hvdeg", s.hvdeg.given, CheckHvdeg);
  check("outline", s.outline.given, CheckOutline);
  check("pos", s.pos.given, CheckPos);
  check("inter", s.inter.given, CheckInter);
  check("autoconta", s.autoconta.given, CheckAutoconta);
  check("autocont", s.autocont.given, CheckAutocont);
  check("levels", s.levels.given, CheckLevels);
  check("nlmeans", s.nlmeans.given, CheckNlmeans);
  check("binadp", s.binadp.given, CheckBinadp);
  s.show.given = p.is_given("show");
  check("show_win", s.show_win.given, CheckShowWin);
  s.show.on = s.show.given || s.show_win.given;
  check("show_n", s.show_n.given, CheckShowN);
  check("dline", s.dline.given, CheckDline);

  s.input_path = p.positional()[0];
  s.output_path = p.positional()[1];
  return s;
}

}  // namespace rectilux::cli
