// The command-line phase in-process: help, the failure exit with its exact
// byte order, the argument limit, and every value check with the Settings
// fields it fills.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/failure.h"

namespace {

using rectilux::Failure;
using rectilux::Placement;
using rectilux::Settings;
using rectilux::Stream;
using rectilux::cli::ParseCommandLine;
using rectilux::cli::UsageText;

// Runs ParseCommandLine on "Rectilux" + args.
Settings Parse(const std::vector<std::string>& args) {
  // The program name takes slot 0, so argc is one more than args.size(). The pointers borrow the
  // strings in `args`, which outlive the call.
  std::vector<const char*> argv{"Rectilux"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// The failure raised by Parse(args); fails the test when none is raised.
Failure FailureOf(const std::vector<std::string>& args) {
  try {
    Parse(args);
  } catch (const Failure& f) {
    return f;
  }
  // ADD_FAILURE records the error without returning, which a function with a result needs. The
  // empty placeholder with status 0 lets the caller go on to its own comparisons.
  ADD_FAILURE() << "no failure";
  return Failure("", Stream::Out, 0);
}

// Parses the options with two paths appended.
Settings WithPaths(std::vector<std::string> args) {
  // The paths go last, so a test passes only the options under check and still gets past the
  // two-path gate.
  args.push_back("in.jpg");
  args.push_back("out.jpg");
  return Parse(args);
}

TEST(CommandLine, UsageTextStartsWithTheProgramLine) {
  const std::string usage = UsageText();
  // rfind with start position 0 can match only at index 0, which makes this a prefix test that
  // never scans the rest of the text.
  EXPECT_EQ(usage.rfind("usage: Rectilux.exe [options] <input-image> <output-image>\noptions:\n"
                        "-outsize=w,h       output image width height ([1<=p], def auto:0)\n",
                        0),
            0u);
  EXPECT_NE(
      usage.find("\n-pos=m,tl,tr,bl,br corner points position fix ([mode,(x,y)...], def 0)\n"),
      std::string::npos);
  const std::string last = "\n-help              print this message\n";
  // Guards the unsigned subtraction in the next check, which would wrap if the text were shorter
  // than its expected ending.
  ASSERT_GT(usage.size(), last.size());
  EXPECT_EQ(usage.substr(usage.size() - last.size()), last);
}

TEST(CommandLine, HelpWinsOverEveryError) {
  // The lists are no arguments at all, plain help, and -help placed after several errors with only
  // one path. All give the same bare usage text on standard output, and still status 1.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"-help"}, {"-foo", "-jpg=101", "-rotpre=45", "-jpgs=1", "-help", "a"}}) {
    const Failure f = FailureOf(args);
    EXPECT_EQ(f.stream(), Stream::Out);
    EXPECT_EQ(f.status(), 1);
    EXPECT_EQ(f.text(), UsageText());
  }
}

TEST(CommandLine, FailureExitOrder) {
  // Early-check lines first, then the collected parse errors, then usage.
  const Failure f = FailureOf(
      {"-foo", "-rotaft=100", "-bin=255.5", "-rotpre=45", "-jpg=101", "-jpgs=400", "a", "b"});
  EXPECT_EQ(f.stream(), Stream::Err);
  EXPECT_EQ(f.status(), 1);
  EXPECT_EQ(f.text(),
            "option value is invalid: -rotpre=45\n"
            "option value is invalid: -rotaft=100\n"
            "option value is invalid: -bin=255.5\n"
            "option value is invalid: -jpgs=400\n"
            "undefined option: -foo\n"
            "option value is invalid: -jpg=101\n" +
                UsageText());
}

TEST(CommandLine, GateNeedsExactlyTwoPaths) {
  // One path, three paths, and an option with no path. The text is the usage alone, with no line
  // saying what was wrong; the error stream is what sets this apart from help.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"a"}, {"a", "b", "c"}, {"-test"}}) {
    const Failure f = FailureOf(args);
    EXPECT_EQ(f.stream(), Stream::Err);
    EXPECT_EQ(f.text(), UsageText());
  }
}

TEST(CommandLine, EmptyArgumentVector) {
  // A process started with no argv[0] at all: a parse error, not help.
  const char* const argv[] = {nullptr};
  // Parse cannot build this case because it always adds a program name. With argc 1 and no
  // arguments the result is help on standard output; with argc 0 it is an error.
  try {
    ParseCommandLine(0, argv);
    ADD_FAILURE() << "accepted";
  } catch (const Failure& f) {
    EXPECT_EQ(f.stream(), Stream::Err);
    EXPECT_EQ(f.text(), "argument number must be longer than 0\n" + UsageText());
  }
}

TEST(CommandLine, EarlyCheckValues) {
  // Printed as integers or in the default stream format, not as typed.
  EXPECT_EQ(FailureOf({"-rotpre=045", "a", "b"}).text(),
            "option value is invalid: -rotpre=45\n" + UsageText());
  // The default stream format keeps six significant digits, so 1000000 comes out as 1e+06.
  EXPECT_EQ(FailureOf({"-bin=1000000", "a", "b"}).text(),
            "option value is invalid: -bin=1e+06\n" + UsageText());
  EXPECT_EQ(FailureOf({"-bin=-1", "a", "b"}).text(),
            "option value is invalid: -bin=-1\n" + UsageText());
  // A value the parser refused leaves the default, which passes the early check.
  EXPECT_EQ(FailureOf({"-rotpre=90.0", "a", "b"}).text(),
            "option value is invalid: -rotpre=90.0\n" + UsageText());

  // Angles may be quarter turns in either direction, up to a full turn. For -bin, fractions such
  // as 127.5 pass and so does 256, the default.
  for (const char* ok : {"-rotpre=360", "-rotpre=-360", "-rotpre=-90", "-rotpre=0", "-bin=127.5",
                         "-bin=256", "-bin=0", "-jpgs=411", "-jpgs=444", "-rotaft=270"}) {
    SCOPED_TRACE(ok);
    EXPECT_NO_THROW(WithPaths({ok}));
  }
  // 450 is a quarter-turn multiple but out of range, while 100 is in range but no multiple. 255.5
  // lies below the accepted 256 and is still refused, so the -bin range has a gap there.
  for (const char* bad :
       {"-rotpre=450", "-rotpre=100", "-rotaft=-450", "-bin=255.5", "-bin=256.5", "-jpgs=0"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(WithPaths({bad}), Failure);
  }
}

TEST(CommandLine, TooManyArgumentsAreRefused) {
  // Repeating a flag is no error, so 29 copies plus two paths reach the limit without setting off
  // another check.
  std::vector<std::string> args(29, "-test");
  args.push_back("a");
  args.push_back("b");  // 31 arguments after the program name: accepted
  EXPECT_NO_THROW(Parse(args));
  args.insert(args.begin(), "-help");  // 32: refused, even with -help
  const Failure f = FailureOf(args);
  // The error stream shows that the count is checked before -help is looked for.
  EXPECT_EQ(f.stream(), Stream::Err);
  EXPECT_EQ(f.status(), 1);
  EXPECT_EQ(f.text(), "Error: too many arguments (at most 31 are accepted)\n" + UsageText());
}

TEST(CommandLine, DefaultsAndTypedOptions) {
  const Settings d = WithPaths({});
  const Settings fresh;
  EXPECT_FALSE(d.outsize.given || d.crop.given || d.rotpre.given || d.canny.given || d.show.on ||
               d.show_n.given || d.bin.given || d.jpgs.given || d.test.given);
  EXPECT_EQ(d.procw.width, fresh.procw.width);
  EXPECT_EQ(d.bin.threshold, 256);
  EXPECT_EQ(d.jpg.quality, 95);
  EXPECT_EQ(d.png.level, 3);
  EXPECT_EQ(d.webp.quality, 101);
  EXPECT_EQ(d.jpgs.subsampling, 420);
  EXPECT_EQ(d.input_path, "in.jpg");
  EXPECT_EQ(d.output_path, "out.jpg");

  // Values are given both as a separate argument and after an equals sign. The first path stands
  // among the options and the second at the very end, so position does not matter, only the order
  // of the two. The byte 0xff is not valid UTF-8 and must come through unchanged.
  const Settings s = Parse({"-rotpre",     "90",         "ä b.jpg",   "-jpg",      "0",
                            "-png=9",      "-webp=1",    "-bin=12.5", "-jpgs=444", "-rotaft=-270",
                            "-noperscrop", "-gray",      "-jpgbo",    "-jpgp",     "-tga",
                            "-tif",        "-overwrite", "-test",     "-show",     "x/\xff.png"});
  EXPECT_TRUE(s.rotpre.given);
  EXPECT_EQ(s.rotpre.angle, 90);
  EXPECT_EQ(s.rotaft.angle, -270);
  EXPECT_EQ(s.jpg.quality, 0);
  // A value of 0 still counts as given; `given` does not depend on the number.
  EXPECT_TRUE(s.jpg.given);
  EXPECT_EQ(s.png.level, 9);
  EXPECT_EQ(s.webp.quality, 1);
  EXPECT_EQ(s.bin.threshold, 12.5);
  EXPECT_EQ(s.jpgs.subsampling, 444);
  EXPECT_TRUE(s.noperscrop.given && s.gray.given && s.jpgbo.given && s.jpgp.given && s.tga.given &&
              s.tif.given && s.overwrite.given && s.test.given && s.show.given && s.show.on);
  EXPECT_EQ(s.input_path, "ä b.jpg");
  EXPECT_EQ(s.output_path, "x/\xff.png");
}

// One value-check case: the option arguments (two paths are appended) and
// either the expected message kind or a check of the filled Settings.
enum class Outcome { Ok, Invalid, NotNumerical };
// `check` is used only for accepted values. Its null default lets refused cases be written with
// two fields.
struct ValueCase {
  std::string arg;
  Outcome outcome;
  std::function<void(const Settings&)> check = nullptr;
};

// Each case is parsed on its own, so nothing carries over from one to the next, and a failed case
// does not stop the rest of the table.
void RunCases(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.arg);
    if (c.outcome == Outcome::Ok) {
      Settings s;
      // Caught here instead of using EXPECT_NO_THROW so that the report can quote the reason.
      // Cutting at the first newline drops the long usage text.
      try {
        s = WithPaths({c.arg});
      } catch (const Failure& f) {
        ADD_FAILURE() << "refused: " << f.text().substr(0, f.text().find('\n'));
        continue;
      }
      if (c.check) c.check(s);
      continue;
    }
    const Failure f = FailureOf({c.arg, "in.jpg", "out.jpg"});
    EXPECT_EQ(f.stream(), Stream::Err);
    EXPECT_EQ(f.status(), 1);
    if (c.outcome == Outcome::Invalid) {
      EXPECT_EQ(f.text(), "option value is invalid: " + c.arg + "\n" + UsageText());
    } else {
      // Unlike an invalid value, this failure neither names the option nor appends the usage text.
      EXPECT_EQ(f.text(), "Error: option value is not numerical\n");
    }
  }
}

constexpr Outcome kOk = Outcome::Ok;
constexpr Outcome kBad = Outcome::Invalid;
constexpr Outcome kNaN = Outcome::NotNumerical;

TEST(ValueChecks, SizesOfDetection) {
  // In these tables an empty field keeps the option's default, and one trailing comma adds no
  // field: "40," counts as one field, "40,," as two with the second empty. Optional fields that
  // belong together come as a pair, so -outsize takes two or four fields but not three.
  RunCases({
      {"-outsize=800,600", kOk,
       [](const Settings& s) {
         EXPECT_TRUE(s.outsize.given);
         EXPECT_EQ(s.outsize.width, 800);
         EXPECT_EQ(s.outsize.height, 600);
         EXPECT_FALSE(s.outsize.range_given);
       }},
      {"-outsize=0.5,,2000,1500", kOk,
       [](const Settings& s) {
         // The sizes are whole numbers, so 0.5 ends up as 0, the same value that the empty height
         // keeps as its default.
         EXPECT_EQ(s.outsize.width, 0);
         EXPECT_EQ(s.outsize.height, 0);
         EXPECT_TRUE(s.outsize.range_given);
         EXPECT_EQ(s.outsize.width_max, 2000);
         EXPECT_EQ(s.outsize.height_max, 1500);
       }},
      {"-outsize=800", kBad},
      {"-outsize=800,600,1", kBad},
      {"-outsize=-1,600", kBad},
      {"-outsize=1e20,600", kBad},  // beyond the int range: refused, not wrapped
      {"-outsize=-1,abc", kNaN},    // all fields are converted before the checks
      {"-procw=0", kOk, [](const Settings& s) { EXPECT_EQ(s.procw.width, 0); }},
      {"-procw=,3000", kOk,
       [](const Settings& s) {
         // The width keeps its default because only the maximum was typed. A width of 0 is
         // accepted while 4 is not, so the valid values do not form one continuous range.
         EXPECT_EQ(s.procw.width, 1000);
         EXPECT_EQ(s.procw.width_max, 3000);
       }},
      {"-procw=4", kBad},
      {"-procw=800,4", kBad},
      {"-procw=-5", kBad},
      {"-procw=", kBad},
      {"-gblur=1", kOk, [](const Settings& s) { EXPECT_EQ(s.gblur.size, 1); }},
      {"-gblur=0,9", kOk,
       [](const Settings& s) {
         // Size 0 passes, but other even sizes such as 2 are refused, and an even maximum is
         // refused as well.
         EXPECT_EQ(s.gblur.size, 0);
         EXPECT_EQ(s.gblur.size_max, 9);
       }},
      {"-gblur=2", kBad},
      {"-gblur=-3", kBad},
      {"-gblur=3,4", kBad},
      {"-line=1,1", kOk,
       [](const Settings& s) {
         // The lowest threshold is 1, and the maximum may equal the threshold.
         EXPECT_EQ(s.line.threshold, 1);
         EXPECT_EQ(s.line.threshold_max, 1);
       }},
      {"-line=0", kBad},
      {"-line=100,0", kBad},
      {"-canny=5", kOk,
       [](const Settings& s) {
         // A lone value has to match as text: 5 passes, while 05, 5.0 and a 5 with a leading space
         // are refused although they are the same number. The second threshold of -1 marks that
         // none was typed.
         EXPECT_EQ(s.canny.first, 5);
         EXPECT_EQ(s.canny.second, -1);
       }},
      {"-canny=40,120", kOk,
       [](const Settings& s) {
         EXPECT_EQ(s.canny.first, 40);
         EXPECT_EQ(s.canny.second, 120);
         // -1 stands for "no maximum given"; typing -1 in that field is refused.
         EXPECT_EQ(s.canny.threshold_max, -1);
       }},
      {"-canny=,120,2000", kOk,
       [](const Settings& s) {
         // With a second threshold present the first may be left empty, and it then falls back to
         // 1.
         EXPECT_EQ(s.canny.first, 1);
         EXPECT_EQ(s.canny.threshold_max, 2000);
       }},
      {"-canny=5.0", kBad},
      {"-canny=05", kBad},
      {"-canny=9", kBad},
      {"-canny= 5", kBad},
      {"-canny=40", kBad},
      {"-canny=40,", kBad},
      {"-canny=40,,", kBad},  // the second threshold must in effect be given
      {"-canny=", kBad},
      {"-canny=1,2,-1", kBad},
      {"-canny=1,2,3,4", kBad},
      {"-canny=x,2", kNaN},
  });
}

TEST(ValueChecks, FrameAmounts) {
  RunCases({
      {"-crop=0.1,0,0,0", kOk,
       [](const Settings& s) {
         EXPECT_TRUE(s.crop.given);
         // The fields run top, bottom, left, right. Fractions and whole amounts are both stored as
         // typed here, unlike the margins below.
         EXPECT_EQ(s.crop.amounts.top, 0.1);
         EXPECT_EQ(s.crop.amounts.bottom, 0);
       }},
      {"-crop=20,,,3", kOk,
       [](const Settings& s) {
         // The three commas keep the positions: 20 is the top, 3 the right side, and the two
         // between were left out.
         EXPECT_EQ(s.crop.amounts.top, 20);
         EXPECT_EQ(s.crop.amounts.right, 3);
       }},
      {"-crop=1,1,1", kBad},
      {"-crop=0,0,0,-1", kBad},
      {"-crop=-1,abc,0,0", kNaN},
      {"-trim=0,0,0.5,7", kOk,
       [](const Settings& s) {
         EXPECT_TRUE(s.trim.given);
         EXPECT_EQ(s.trim.amounts.left, 0.5);
         EXPECT_EQ(s.trim.amounts.right, 7);
       }},
      {"-trim=-0.1,0,0,0", kBad},
      {"-margin=0.05,0.05,0.05,0.05", kOk,
       [](const Settings& s) {
         // A margin keeps its kind in its sign: one typed as a decimal is stored negated, one
         // typed as a whole number stays positive. The spelling decides, not the value, so 1 gives
         // 1 while 1.0 gives -1.
         EXPECT_EQ(s.margin.amounts.top, -0.05);
         EXPECT_EQ(s.margin.amounts.right, -0.05);
         EXPECT_FALSE(s.margin.color_given);
       }},
      {"-margin=10,10,0.1,0.1", kOk,
       [](const Settings& s) {
         // The sign is settled for each field by itself, so whole and decimal margins can be mixed
         // in one option.
         EXPECT_EQ(s.margin.amounts.top, 10);
         EXPECT_EQ(s.margin.amounts.left, -0.1);
       }},
      {"-margin=1,1,1,1", kOk, [](const Settings& s) { EXPECT_EQ(s.margin.amounts.bottom, 1); }},
      {"-margin=1.0,1.0,1.0,1.0", kOk,
       [](const Settings& s) { EXPECT_EQ(s.margin.amounts.bottom, -1); }},
      {"-margin=5,,,,255,,7,100,200", kOk,
       [](const Settings& s) {
         // After the four margins come red, green and blue, then the two maxima. The empty green
         // is 0, and `color_given` is set although that part is missing.
         EXPECT_TRUE(s.margin.color_given);
         EXPECT_EQ(s.margin.red, 255);
         EXPECT_EQ(s.margin.green, 0);
         EXPECT_EQ(s.margin.blue, 7);
         EXPECT_EQ(s.margin.vertical_max, 100);
         EXPECT_EQ(s.margin.horizontal_max, 200);
       }},
      {"-margin=1,1,1", kBad},
      {"-margin=1,1,1,1,0,0", kBad},
      {"-margin=-1,abc,0,0", kBad},  // checked field by field: -1 fails first
      {"-margin=1,1,1,1,256,0,0", kBad},
      {"-margin=1,1,1,1,0,-1,0", kBad},
      {"-margin=1,1,1,1,0,0,0,,5", kBad},
      {"-margin=1,1,1,1,x,0,0", kNaN},
  });
}

TEST(ValueChecks, LinesOutlineAndCorners) {
  RunCases({
      {"-hvdeg=30", kOk,
       [](const Settings& s) {
         // The range falls back to 90 when only the angle is typed.
         EXPECT_EQ(s.hvdeg.degree, 30);
         EXPECT_EQ(s.hvdeg.range, 90);
       }},
      {"-hvdeg=,10.5,0,1", kOk,
       [](const Settings& s) {
         // The two switches come as a pair of 0 or 1: a single third field is refused, and so is
         // the value 2.
         EXPECT_EQ(s.hvdeg.degree, 45);
         EXPECT_EQ(s.hvdeg.range, 10.5);
         EXPECT_EQ(s.hvdeg.horizontal_on, 0);
         EXPECT_EQ(s.hvdeg.vertical_on, 1);
       }},
      {"-hvdeg=181", kBad},
      {"-hvdeg=45,91", kBad},
      {"-hvdeg=45,9,1", kBad},
      {"-hvdeg=45,9,2,1", kBad},
      {"-outline=-1,1,1,1", kOk, [](const Settings& s) { EXPECT_EQ(s.outline.top, -1); }},
      {"-outline=2,,3,,,0", kOk,
       [](const Settings& s) {
         // The four sides come first and the two switches last, and empty fields become 1. A side
         // may be negative but not 0.
         EXPECT_EQ(s.outline.top, 2);
         EXPECT_EQ(s.outline.bottom, 1);
         EXPECT_EQ(s.outline.left, 3);
         EXPECT_EQ(s.outline.horizontal_on, 1);
         EXPECT_EQ(s.outline.vertical_on, 0);
       }},
      {"-outline=0,1,1,1", kBad},
      {"-outline=1,1,1,1,1", kBad},
      {"-outline=1,1,1,1,-1,1", kBad},
      {"-pos=1", kOk,
       [](const Settings& s) {
         // Mode 1 alone fills in the corners as ratios: 0,0 at the top left and 1,1 at the bottom
         // right.
         EXPECT_EQ(s.pos.mode, 1);
         EXPECT_EQ(s.pos.bottom_right.x, 1.0);
         EXPECT_EQ(s.pos.bottom_right.y, 1.0);
         EXPECT_EQ(s.pos.top_right.y, 0);
         EXPECT_TRUE(s.pos.top_left.x_ratio && s.pos.top_left.y_ratio &&
                     s.pos.bottom_right.x_ratio);
       }},
      {"-pos=1,10,,0.5,,,,-3,0.9", kOk,
       [](const Settings& s) {
         // After the mode come x and y for top left, top right, bottom left and bottom right. Each
         // typed coordinate sets its own ratio flag: 10 and -3 clear it, 0.5 sets it, and an empty
         // one keeps what the mode had set.
         EXPECT_EQ(s.pos.top_left.x, 10);
         EXPECT_FALSE(s.pos.top_left.x_ratio);
         EXPECT_TRUE(s.pos.top_left.y_ratio);  // kept from mode 1
         EXPECT_EQ(s.pos.top_right.x, 0.5);
         EXPECT_TRUE(s.pos.top_right.x_ratio);
         EXPECT_EQ(s.pos.bottom_right.x, -3);
         EXPECT_FALSE(s.pos.bottom_right.x_ratio);
         EXPECT_EQ(s.pos.bottom_right.y, 0.9);
       }},
      {"-pos=0,5,-5,,,,,,1", kOk,
       [](const Settings& s) {
         // In mode 0 the corners left empty are not ratios, so the meaning of an empty field
         // depends on the mode.
         EXPECT_EQ(s.pos.mode, 0);
         EXPECT_EQ(s.pos.top_left.y, -5);
         EXPECT_FALSE(s.pos.top_right.x_ratio);
         EXPECT_EQ(s.pos.bottom_right.y, 1);
       }},
      {"-pos=2", kBad},
      {"-pos=1,0,0,1,0", kBad},
      {"-pos=0,a,0,0,0,0,0,0,0", kNaN},
      {"-inter=cubic,nearest", kOk,
       [](const Settings& s) {
         // The names become the numbers OpenCV uses for its interpolation flags: nearest 0, linear
         // 1, cubic 2, area 3. They are case-sensitive.
         EXPECT_EQ(s.inter.method, 2);
         EXPECT_EQ(s.inter.panel_method, 0);
       }},
      {"-inter=area", kOk,
       [](const Settings& s) {
         EXPECT_EQ(s.inter.method, 3);
         // The panel's method defaults to linear and does not follow the first field.
         EXPECT_EQ(s.inter.panel_method, 1);
       }},
      {"-inter=Linear", kBad},
      {"-inter=,linear", kBad},
      {"-inter=linear,linear,linear", kBad},
  });
}

TEST(ValueChecks, Tone) {
  RunCases({
      {"-autoconta=4,10", kOk,
       [](const Settings& s) {
         // Tile and clip are both required; the later fields have defaults, with the stage
         // switched on.
         EXPECT_EQ(s.autoconta.tile, 4);
         EXPECT_EQ(s.autoconta.clip, 10);
         EXPECT_EQ(s.autoconta.on, 1);
       }},
      {"-autoconta=4,2.5,1,50,0,64", kOk,
       [](const Settings& s) {
         // The order is tile, clip, rgb, opacity, on, tile maximum.
         EXPECT_EQ(s.autoconta.rgb, 1);
         EXPECT_EQ(s.autoconta.opacity, 50);
         EXPECT_EQ(s.autoconta.on, 0);
         EXPECT_EQ(s.autoconta.tile_max, 64);
       }},
      {"-autoconta=4", kBad},
      {"-autoconta=0,10", kBad},
      {"-autoconta=4,0", kBad},
      {"-autoconta=4,10,2", kBad},
      {"-autoconta=4,10,0,101", kBad},
      {"-autoconta=4,10,0,100,1,", kOk, nullptr},  // trailing comma: five fields
      {"-autoconta=4,10,0,100,1,,", kBad},         // six fields, tile maximum missing
      {"-autoconta=4,10,0,100,1,0", kBad},
      {"-autocont=2.5", kOk, [](const Settings& s) { EXPECT_EQ(s.autocont.clip, 2.5f); }},
      {"-autocont=,40,0", kOk,
       [](const Settings& s) {
         // The clip may be left empty because it defaults to 0, unlike the first two fields of
         // -autoconta.
         EXPECT_EQ(s.autocont.clip, 0.0f);
         EXPECT_EQ(s.autocont.opacity, 40);
         EXPECT_EQ(s.autocont.on, 0);
       }},
      {"-autocont=1000", kBad},
      {"-autocont=-0.1", kBad},
      {"-autocont=1,101", kBad},
      {"-autocont=1e300", kBad},
      {"-levels=120,10,240", kOk,
       [](const Settings& s) {
         EXPECT_EQ(s.levels.gamma, 120);
         EXPECT_EQ(s.levels.shadow, 10);
         EXPECT_EQ(s.levels.highlight, 240);
         // Three fields describe the levels curve only, so the sigmoid stays off.
         EXPECT_EQ(s.levels.sigmoid_on, 0);
       }},
      {"-levels=,,,80", kOk,
       [](const Settings& s) {
         // Typing the fourth field is enough to switch the sigmoid on, with no switch given.
         EXPECT_EQ(s.levels.highlight, 255);
         EXPECT_EQ(s.levels.sigmoid, 80);
         EXPECT_EQ(s.levels.sigmoid_on, 1);
       }},
      {"-levels=1,2,3,4,5,6,0,", kOk,
       [](const Settings& s) {
         // The trailing comma leaves seven fields: gamma 1, shadow 2, highlight 3, sigmoid 4, the
         // two opacities 5 and 6, and levels switched off by 0. The sigmoid is on because its
         // field was typed and no eighth field says otherwise; in the next case an eighth field of
         // 0 turns it off.
         EXPECT_EQ(s.levels.opacity_levels, 5);
         EXPECT_EQ(s.levels.opacity_sigmoid, 6);
         EXPECT_EQ(s.levels.levels_on, 0);
         EXPECT_EQ(s.levels.sigmoid_on, 1);
       }},
      {"-levels=1,2,3,4,5,6,1,0", kOk,
       [](const Settings& s) { EXPECT_EQ(s.levels.sigmoid_on, 0); }},
      {"-levels=100,0", kBad},
      {"-levels=-1,0,255", kBad},
      {"-levels=100,256,255", kBad},
      {"-levels=100,0,255,-1", kBad},
      {"-levels=100,0,255,1,1,1,1,2", kBad},
      {"-levels=1,2,3,4,5,6,7,8,9", kBad},
      {"-nlmeans=15,7,3,", kOk,
       [](const Settings& s) {
         EXPECT_EQ(s.nlmeans.spatial, 15.0f);
         // -1 records that the field was not typed. It has to be typed once an opacity follows it.
         EXPECT_EQ(s.nlmeans.colored, -1);
       }},
      {"-nlmeans=2.5,,,1,30,0", kOk,
       [](const Settings& s) {
         // The empty second and third fields become 7 and 3. Equal values for the two, as in
         // 15,7,7, are refused.
         EXPECT_EQ(s.nlmeans.spatial, 2.5f);
         EXPECT_EQ(s.nlmeans.learn, 7);
         EXPECT_EQ(s.nlmeans.compare, 3);
         EXPECT_EQ(s.nlmeans.colored, 1);
         EXPECT_EQ(s.nlmeans.opacity, 30);
         EXPECT_EQ(s.nlmeans.on, 0);
       }},
      {"-nlmeans=15,7,7", kBad},
      {"-nlmeans=1.9,7,3", kBad},
      {"-nlmeans=15,7", kBad},
      {"-nlmeans=15,7,3,,100", kBad},  // colored must be given
      {"-nlmeans=15,7,3,2", kBad},
      {"-binadp=15,8", kOk,
       [](const Settings& s) {
         // The block must be odd and at least 3, which is what OpenCV's adaptive threshold
         // demands, and its maximum must be odd too.
         EXPECT_EQ(s.binadp.block, 15);
         EXPECT_EQ(s.binadp.c, 8);
         EXPECT_EQ(s.binadp.block_max, 999);
       }},
      {"-binadp=3,0,101", kOk, [](const Settings& s) { EXPECT_EQ(s.binadp.block_max, 101); }},
      {"-binadp=4,8", kBad},
      {"-binadp=1,8", kBad},
      {"-binadp=15,-1", kBad},
      {"-binadp=15", kBad},
      {"-binadp=15,8,100", kBad},
      {"-gray", kOk, [](const Settings& s) { EXPECT_TRUE(s.gray.given); }},
  });
}

TEST(ValueChecks, ShowMode) {
  RunCases({
      {"-show_win=100,100", kOk,
       [](const Settings& s) {
         // Placing the windows turns show mode on by itself, while `given` stays false because
         // -show was not typed.
         EXPECT_TRUE(s.show.on);
         EXPECT_FALSE(s.show.given);
         EXPECT_EQ(s.show_win.geometry, Placement::Move);
         EXPECT_EQ(s.show_win.x, 100);
       }},
      {"-show_win=,,800,600", kOk,
       [](const Settings& s) {
         // The fields that are filled choose the geometry: x and y alone move, width and height
         // alone resize, all four do both. Half a pair, such as x without y, is refused.
         EXPECT_EQ(s.show_win.geometry, Placement::Resize);
         EXPECT_EQ(s.show_win.w, 800);
         EXPECT_EQ(s.show_win.h, 600);
       }},
      {"-show_win=-5,3,1,2", kOk,
       [](const Settings& s) {
         EXPECT_EQ(s.show_win.geometry, Placement::MoveAndResize);
         // Positions may be negative.
         EXPECT_EQ(s.show_win.x, -5);
       }},
      {"-show_win=100,,800,600", kBad},
      {"-show_win=100,100,800,", kBad},  // three fields
      {"-show_win=,,,", kBad},
      {"-show_win=-5", kBad},
      {"-show_win=a,1", kNaN},
      {"-show_n=crop,levels", kOk,
       [](const Settings& s) {
         // Naming panels to leave out does not turn show mode on.
         EXPECT_TRUE(s.show_n.given && s.show_n.crop && s.show_n.levels);
         EXPECT_FALSE(s.show_n.trim || s.show_n.show1 || s.show.on);
       }},
      {"-show_n=show_win,gblur", kOk,
       [](const Settings& s) {
         // "show_win" covers all three viewers at once. "gblur" sets the shared detection flag, as
         // "line" does in the next case, so the detection settings cannot be left out one by one.
         EXPECT_TRUE(s.show_n.show1 && s.show_n.show2 && s.show_n.show3 && s.show_n.detection);
       }},
      {"-show_n=show2,line,bin,gray,pos", kOk,
       [](const Settings& s) {
         EXPECT_TRUE(s.show_n.show2 && s.show_n.detection && s.show_n.bin && s.show_n.gray &&
                     s.show_n.pos);
         EXPECT_FALSE(s.show_n.show1 || s.show_n.binadp);
       }},
      {"-show_n=outsize", kBad},
      {"-show_n=", kBad},
      {"-show_n=crop,,levels", kBad},
      {"-show_n=Crop", kBad},
      {"-dline=3", kOk,
       [](const Settings& s) {
         // The corner thickness follows the line thickness unless it is typed, so 3 gives 3 for
         // both, while an explicit 0 in the next case is kept.
         EXPECT_EQ(s.dline.thickness, 3);
         EXPECT_EQ(s.dline.corner_thickness, 3);
         EXPECT_EQ(s.dline.pick_radius, 25);
       }},
      {"-dline=3,0", kOk, [](const Settings& s) { EXPECT_EQ(s.dline.corner_thickness, 0); }},
      {"-dline=3,,0", kOk,
       [](const Settings& s) {
         // An empty second field copies the line thickness just as a missing one does.
         EXPECT_EQ(s.dline.corner_thickness, 3);
         EXPECT_EQ(s.dline.pick_radius, 0);
       }},
      {"-dline=256", kBad},
      {"-dline=1,256", kBad},
      {"-dline=1,1,-1", kBad},
      {"-dline=1,1,1,1", kBad},
  });
}

TEST(ValueChecks, FirstFailingOptionInCheckOrderWins) {
  // dline is checked last, outsize first, whatever the command-line order.
  EXPECT_EQ(FailureOf({"-dline=999", "-crop=1", "-outsize=1", "a", "b"}).text(),
            "option value is invalid: -outsize=1\n" + UsageText());
  // autoconta is checked before autocont although declared after it.
  EXPECT_EQ(FailureOf({"-autocont=-1", "-autoconta=1", "a", "b"}).text(),
            "option value is invalid: -autoconta=1\n" + UsageText());
  // A later occurrence replaces an earlier one.
  EXPECT_NO_THROW(WithPaths({"-gblur=2", "-gblur=5"}));
}

}  // namespace
