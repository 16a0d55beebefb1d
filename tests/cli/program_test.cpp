// The command-line phase of the built program: exact standard output,
// error stream and exit status for a table of command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "support/run_program.h"

namespace {

// The usage text, byte for byte.
const std::string kUsage =
    "usage: Rectilux.exe [options] <input-image> <output-image>\n"
    "options:\n"
    "-outsize=w,h       output image width height ([1<=p], def auto:0)\n"
    "-crop=t,b,l,r      crop pre-proc ratio or px ([0.0<=r<1.0][1<=p], def 0)\n"
    "-margin=t,b,l,r    margin after proc ratio or px ([0.0<=r][1<=p], def 0)\n"
    "-trim=t,b,l,r      trim after proc ratio or px ([0.0<=r<1.0][1<=p], def 0)\n"
    "-rotpre=degree     rotate pre-proc ([90,180,270 or -90,-180,-270], def 0)\n"
    "-rotaft=degree     rotate after proc ([90,180,270 or -90,-180,-270], def 0)\n"
    "-procw=px          detection processing image width ([5<=p], def 1000)\n"
    "-gblur=oddnum      gaussian blur for detection ([0,3,5,7...], def 3)\n"
    "-canny=m or t1,t2  edge detection method ([1<=m<=8][0<=t], def 1)\n"
    "-line=threshold    probabilistic hough line transform ([1<=t], def 100)\n"
    "-hvdeg=degree,r    horizontal vertical lines fix ([0-180][0-90], def 45,90)\n"
    "-outline=t,b,l,r   detected outline positon fix ([1<=c<=max_count], def 1)\n"
    "-pos=m,tl,tr,bl,br corner points position fix ([mode,(x,y)...], def 0)\n"
    "-noperscrop        no perspective crop processing\n"
    "-inter=method      interpolation method (def lanczos4)\n"
    "-autocont=clip     auto contrast ([0.0<=c<1000], def 0)\n"
    "-autoconta=t,c,r   adaptive ac ([1<=t<=512][1<=c<=2560][0/1=r], def 4,10,0)\n"
    "-levels=g,s,h,s    lvs sigmoid ([0<=gs<=1000][0<=sh<=255], def 100,0,255,120)\n"
    "-nlmeans=s,l,c     nlm denoise ([2<=s<=250][3<=l<=21][2<=c<=7], def 15,7,3)\n"
    "-gray              output grayscale image\n"
    "-bin=threshold     output binary image ([0-255, otsu:256])\n"
    "-binadp=b,c        adaptive gaussian bin ([3,5,7...=b][0<=c<=256], def 15,8)\n"
    "-jpg=quality       output jpeg quality ([0-100], def 95)\n"
    "-jpgbo             baseline optimized (def baseline standard)\n"
    "-jpgp              progressive (def baseline standard)\n"
    "-jpgs=yuv          chroma subsampling ([411/420/422/440/444], def 420)\n"
    "-png=level         output png compression level ([0-9], def 3)\n"
    "-webp=quality      webp quality ([1-100(lossy)/101(lossless)], def 101)\n"
    "-tga               uncompressed targa (def rle)\n"
    "-tif               uncompressed tiff (def lzw)\n"
    "-show              show image processing window\n"
    "-show_win=x,y,w,h  show window position / size (top, left. width, height)\n"
    "-show_n=options    specific options no show window (e.g. rotpre,canny,pos...)\n"
    "-dline=px          drawing lines size image window ([1<=p<=255], def auto:0)\n"
    "-overwrite         overwrite output image\n"
    "-test              no output image\n"
    "-help              print this message\n";

// The directory does not exist, so a command line that passes the checks stops at reading the
// input and no image is written.
const std::string kMissingIn = "/nonexistent-rectilux-dir/in.jpg";
const std::string kMissingOut = "/nonexistent-rectilux-dir/out.jpg";

// Runs the built program with `args`, which leave out the program name. The checks here are
// EXPECTs, so a failed start or a timeout is recorded and the caller still gets the result to
// compare, with its own trace attached.
ProgramResult RunRectilux(const std::vector<std::string>& args) {
  RunOptions options;
  // Without these variables an X11 or Wayland session of the person running the tests is not
  // found, so results do not depend on having a desktop.
  options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.timeout_seconds = 60;
  ProgramResult r = RunProgram(args, options);
  EXPECT_TRUE(r.started) << r.err;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  return r;
}

// The expected line for a refused value. `arg` is the joined form, even when the value came as a
// separate argument: "-rotpre" followed by "in.jpg" is reported as "-rotpre=in.jpg".
std::string Invalid(const std::string& arg) { return "option value is invalid: " + arg + "\n"; }

// Compares the text twice, once from the linked function and once from the built program. Called
// without arguments, the program prints it on standard output, not on the error stream, but still
// exits with 1.
TEST(Program, UsageTextByteForByte) {
  EXPECT_EQ(rectilux::cli::UsageText(), kUsage);
  const ProgramResult r = RunRectilux({});
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

// One command line with the complete text expected on each stream. There is no status field
// because every row ends with status 1, the -help row included.
struct Case {
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

TEST(Program, CommandLineTable) {
  // With -help the usage text goes to standard output and the errors beside it are not reported.
  // In the other rows standard output stays empty. One path or three give the usage text without a
  // message. A value option followed directly by a path takes that path as its value. The early
  // checks run in their own order, which is why -rotaft is reported before -bin although it was
  // given after it.
  const std::vector<Case> cases = {
      {{"-help", "-foo", "-jpg=101", "-rotpre=45", "a.jpg"}, kUsage, ""},
      {{"in.jpg"}, "", kUsage},
      {{"a.jpg", "b.jpg", "c.jpg"}, "", kUsage},
      {{"-foo", "in.jpg", "out.jpg"}, "", "undefined option: -foo\n" + kUsage},
      {{"-rotpre=45", "in.jpg", "out.jpg"}, "", Invalid("-rotpre=45") + kUsage},
      {{"-rotpre=90.0", "in.jpg", "out.jpg"}, "", Invalid("-rotpre=90.0") + kUsage},
      {{"-jpgs=400", "in.jpg", "out.jpg"}, "", Invalid("-jpgs=400") + kUsage},
      {{"-rotpre", "in.jpg", "out.jpg"}, "", Invalid("-rotpre=in.jpg") + kUsage},
      {{"in.jpg", "out.jpg", "-rotpre"}, "", "option needs value: -rotpre\n" + kUsage},
      {{"-show_win", "-5", "in.jpg", "out.jpg"}, "", Invalid("-show_win=-5") + kUsage},
      {{"-test=1", "in.jpg", "out.jpg"}, "", Invalid("-test=1") + kUsage},
      {{"-jpg=101", "-", "--test", "in.jpg", "out.jpg"},
       "",
       Invalid("-jpg=101") + "undefined option: -\nundefined option: --test\n" + kUsage},
      // Early-check lines come before the collected parse errors.
      {{"-foo", "-bin=-1", "-rotaft=100", "in.jpg"},
       "",
       Invalid("-rotaft=100") + Invalid("-bin=-1") + "undefined option: -foo\n" + kUsage},
      // A field that is not a number stops without usage text; in margin
      // the negative first field is refused before the second is read.
      {{"-crop=-1,abc,0,0", "in.jpg", "out.jpg"}, "", "Error: option value is not numerical\n"},
      {{"-margin=-1,abc,0,0", "in.jpg", "out.jpg"}, "", Invalid("-margin=-1,abc,0,0") + kUsage},
  };
  for (const Case& c : cases) {
    // The joined arguments only label a failure; the program receives them as separate strings.
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const ProgramResult r = RunRectilux(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

// The count is 30 + 1 + 1 = 32, one above the limit. The refusal comes before -help is honoured:
// the usage text lands on the error stream behind the message, not on standard output.
TEST(Program, TooManyArgumentsAreRefused) {
  std::vector<std::string> args(30, "-test");
  args.push_back("-help");
  args.push_back("in.jpg");  // 32 arguments after the program name
  const ProgramResult r = RunRectilux(args);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: too many arguments (at most 31 are accepted)\n" + kUsage);
  EXPECT_EQ(r.status, 1);
}

// One failing value per text option: its line and the usage text.
TEST(Program, FailingValueChecks) {
  // Some values miss a field (-outsize=800), others lie just past a bound: -procw=4 below 5,
  // -dline=256 above 255, -autocont=1000 at an excluded end. "-canny=40," counts as the single
  // field 40, which is beyond mode 8. In -nlmeans=15,7,7 each number is within its printed range
  // and the value is still refused, so passing the single ranges is not enough.
  const char* bad[] = {"-outsize=800",     "-crop=1,1,1",     "-margin=1,1,1,1,256,0,0",
                       "-trim=0,0,0,-1",   "-procw=4",        "-gblur=2",
                       "-canny=40,",       "-line=0",         "-hvdeg=181",
                       "-outline=0,1,1,1", "-pos=2",          "-inter=Linear",
                       "-autocont=1000",   "-autoconta=0,10", "-levels=100,256,255",
                       "-nlmeans=15,7,7",  "-binadp=4,8",     "-show_win=100,,800,600",
                       "-show_n=outsize",  "-dline=256",      "-show_n="};
  for (const char* arg : bad) {
    SCOPED_TRACE(arg);
    // The input path is missing on purpose. The exact comparison below shows that the value is
    // refused with no reading error added.
    const ProgramResult r = RunRectilux({arg, kMissingIn, kMissingOut});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Invalid(arg) + kUsage);
    EXPECT_EQ(r.status, 1);
  }
}

// Command lines that pass every check (a passing value of every option,
// spread over two command lines of at most 31 arguments). The input does not
// exist, so the run stops later with a reading error; nothing of the
// command-line phase may appear.
TEST(Program, PassingValueChecks) {
  // The split is needed: the lists hold 19 and 16 arguments, and with two paths a single line
  // would have 37, above the limit of 31. Several values sit at an edge, such as -procw=0,
  // -gblur=1 and -webp=101. The trailing comma in "-nlmeans=15,7,3," adds no field. In -show_win
  // the first two fields may both be empty, while "100,,800,600" is refused in the test above.
  const std::vector<std::vector<std::string>> good = {
      {"-rotpre", "90", "-outsize=800,600", "-crop=0.1,0,0,0", "-margin=10,10,0.1,0.1",
       "-trim=20,0,0,0", "-procw=0", "-gblur=1", "-canny=40,120", "-line=50", "-hvdeg=30,10",
       "-outline=-1,1,1,1", "-pos=1", "-inter=cubic,nearest", "-autocont=2.5", "-autoconta=4,10",
       "-levels=100,0,255", "-nlmeans=15,7,3,", "-binadp=15,8"},
      {"-show_win=,,800,600", "-show_n=crop,levels", "-dline=3,0", "-jpgs=444", "-jpg=0", "-png=9",
       "-webp=101", "-bin=127.5", "-gray", "-rotaft=-270", "-noperscrop", "-jpgbo", "-jpgp", "-tga",
       "-tif", "-show"},
  };
  // Taken by value, since the paths are appended to each list and `good` is const.
  for (std::vector<std::string> args : good) {
    args.push_back(kMissingIn);
    args.push_back(kMissingOut);
    // A longer line would be refused for its length, and the checks below would then fail for a
    // reason unrelated to the values.
    ASSERT_LE(args.size(), 31u);
    const ProgramResult r = RunRectilux(args);
    EXPECT_EQ(r.out, "");
    // Only fragments are searched for, because the error stream also carries the reading error,
    // whose wording this test leaves open. The three fragments cover a refused value, a field that
    // is no number and the usage text.
    EXPECT_EQ(r.err.find("option value is invalid"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not numerical"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
  }
}

}  // namespace
