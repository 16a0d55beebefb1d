// Installation as a Linux tool: `cmake --install` of the build tree into a
// temporary prefix (programs, manual pages, bash completion), and the Debian
// package that CPack builds from the same install rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "cli/command_line.h"
#include "find/find_cli.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using rectilux::testing::FindOnPath;
using rectilux::testing::TempDir;

#ifdef RECTILUX_BUILD_DIR
const std::string kBuildDir = RECTILUX_BUILD_DIR;
#else
const std::string kBuildDir = fs::path(RECTILUX_BIN).parent_path().string();
#endif
#ifdef RECTILUX_CMAKE
const std::string kCmake = RECTILUX_CMAKE;
#else
const std::string kCmake = "cmake";
#endif
#ifdef RECTILUX_CPACK
const std::string kCpack = RECTILUX_CPACK;
#else
const std::string kCpack = "cpack";
#endif

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The option names ("-rotpre", ...) of a usage text: every line after
// "options:" starts with one.
std::set<std::string> UsageOptions(const std::string& usage) {
  std::set<std::string> names;
  bool in_options = false;
  for (const std::string& line : Lines(usage)) {
    if (line == "options:") {
      in_options = true;
    } else if (in_options && line.size() > 1 && line[0] == '-') {
      names.insert(line.substr(0, line.find_first_of("= ")));
    }
  }
  return names;
}

ProgramResult RunTool(const std::string& program, const std::vector<std::string>& args,
                      std::vector<std::pair<std::string, std::string>> environment = {}) {
  RunOptions options;
  options.program = program;
  options.environment = std::move(environment);
  options.timeout_seconds = 300;
  return RunProgram(args, options);
}

// A shell command, run by /bin/sh with the extra arguments as $1, $2, ...
ProgramResult Shell(const std::string& script, std::vector<std::string> args = {},
                    std::vector<std::pair<std::string, std::string>> environment = {}) {
  args.insert(args.begin(), {"-c", script, "sh"});
  return RunTool("/bin/sh", args, std::move(environment));
}

std::string Describe(const ProgramResult& r) {
  return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// One installation per test program, shared by the tests below.
class InstalledTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir();
    install_ =
        new ProgramResult(RunTool(kCmake, {"--install", kBuildDir, "--prefix", prefix_->path()}));
  }
  static void TearDownTestSuite() {
    delete install_;
    delete prefix_;
    install_ = nullptr;
    prefix_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(install_->status, 0) << Describe(*install_); }

  static std::string Path(const std::string& relative) { return (*prefix_) / relative; }
  static bool FindInstalled() { return fs::exists(Path("bin/rectilux-find")); }
  static bool ScanInstalled() { return fs::exists(Path("bin/rectilux-scan")); }

  // The manual page rendered as plain text, 100 columns wide; the troff
  // warnings (long lines, bad macros) end up in `err`.
  static ProgramResult RenderManPage(const std::string& page) {
    return Shell("man --warnings -l \"$1\" | col -b", {Path("share/man/man1/" + page)},
                 {{"MANWIDTH", "100"}, {"MAN_KEEP_FORMATTING", ""}, {"LANG", "C.UTF-8"}});
  }

  // What the installed completion offers for the command line `words`, the
  // last word being completed. The function is the one registered for the
  // command with `complete -F`.
  static std::vector<std::string> Complete(const std::string& command, const std::string& words) {
    const std::string script =
        "source \"$1\"\n"
        "fn=$(complete -p \"$2\" | sed -n 's/.*-F \\([^ ]*\\) .*/\\1/p')\n"
        "[ -n \"$fn\" ] || exit 3\n"
        "COMP_WORDS=($3)\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "[ \"${3: -1}\" = ' ' ] && COMP_WORDS+=('') && COMP_CWORD=$((COMP_CWORD + 1))\n"
        "COMP_LINE=\"$3\"; COMP_POINT=${#COMP_LINE}\n"
        "\"$fn\" \"$2\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const ProgramResult r = RunTool(
        "/bin/bash", {"-c", script, "bash", Path("share/bash-completion/completions/" + command),
                      command, words});
    EXPECT_EQ(r.status, 0) << Describe(r);
    std::vector<std::string> offered;
    for (const std::string& line : Lines(r.out)) {
      if (!line.empty()) offered.push_back(line);
    }
    std::sort(offered.begin(), offered.end());
    return offered;
  }

  static TempDir* prefix_;
  static ProgramResult* install_;
};

TempDir* InstalledTree::prefix_ = nullptr;
ProgramResult* InstalledTree::install_ = nullptr;

TEST_F(InstalledTree, InstalledProgramPrintsHelpAndStraightensAnImage) {
  const ProgramResult help = RunTool(Path("bin/rectilux"), {"-help"});
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.out, rectilux::cli::UsageText());
  EXPECT_EQ(help.err, "");

  // A plain conversion run of the installed binary: 0, the image written.
  TempDir work;
  cv::Mat image(40, 60, CV_8UC3, cv::Scalar(30, 120, 210));
  ASSERT_TRUE(cv::imwrite(work / "in.png", image));
  const ProgramResult run =
      RunTool(Path("bin/rectilux"), {"-noperscrop", work / "in.png", work / "out.png"});
  EXPECT_EQ(run.status, 0) << Describe(run);
  const cv::Mat out = cv::imread(work / "out.png", cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(cv::norm(out, image, cv::NORM_INF), 0.0);

  if (FindInstalled()) {
    const ProgramResult find = RunTool(Path("bin/rectilux-find"), {"-help"});
    EXPECT_EQ(find.status, 1);
    EXPECT_EQ(find.out, rectilux::find::FinderUsageText());
  }
  if (ScanInstalled()) {
    const ProgramResult scan = RunTool(Path("bin/rectilux-scan"), {"--help"});
    EXPECT_EQ(scan.status, 0) << Describe(scan);
    EXPECT_NE(scan.out.find("--look"), std::string::npos) << scan.out;
  }
  // Only rectilux-scan links the OCR libraries: rectilux starts as before.
  if (!FindOnPath("objdump").empty()) {
    const ProgramResult needed =
        Shell("objdump -p \"$1\" | awk '$1 == \"NEEDED\" {print $2}'", {Path("bin/rectilux")});
    ASSERT_EQ(needed.status, 0) << Describe(needed);
    for (const char* lib : {"libtesseract", "liblept", "libgomp"}) {
      EXPECT_EQ(needed.out.find(lib), std::string::npos) << "rectilux links " << lib;
    }
  }
}

// rectilux-scan's page documents, and its completion offers, every long option its --help lists;
// the page has the sections a reader looks for.
TEST_F(InstalledTree, ScanManPageDocumentsEveryOption) {
  if (!ScanInstalled()) GTEST_SKIP() << "rectilux-scan not built";
  if (FindOnPath("man").empty() || FindOnPath("col").empty()) GTEST_SKIP() << "man-db missing";
  const ProgramResult r = RenderManPage("rectilux-scan.1.gz");
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.err, "") << "troff warnings";
  const std::vector<std::string> lines = Lines(r.out);
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OUTPUT", "OPTIONS", "MESSAGES",
                              "EXIT STATUS", "EXAMPLES"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), section), lines.end()) << section;
  }
  const ProgramResult help = RunTool(Path("bin/rectilux-scan"), {"--help"});
  std::set<std::string> options;
  for (std::size_t at = help.out.find("--"); at != std::string::npos;
       at = help.out.find("--", at + 2)) {
    const std::size_t end = help.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    options.insert(help.out.substr(at, end - at));
  }
  EXPECT_GE(options.size(), 10u) << help.out;
  for (const std::string& option : options) {
    // An entry: the option at the start of a line, or after "-x, ".
    const bool documented = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      const std::size_t start = l.find_first_not_of(" \t");
      if (start == std::string::npos) return false;
      std::size_t at = start;
      if (l.compare(start, 1, "-") == 0 && l.compare(start, 2, "--") != 0) {
        const std::size_t comma = l.find(", ", start);
        if (comma == std::string::npos) return false;
        at = comma + 2;
      }
      if (l.compare(at, option.size(), option) != 0) return false;
      const std::size_t end = at + option.size();
      return end == l.size() || l[end] == ' ';
    });
    EXPECT_TRUE(documented) << option << " has no entry in rectilux-scan.1";
  }
  // The completion offers the same long options.
  const std::vector<std::string> offered = Complete("rectilux-scan", "rectilux-scan --");
  for (const std::string& option : options) {
    EXPECT_NE(std::find(offered.begin(), offered.end(), option), offered.end())
        << option << " is not offered by the completion";
  }
}

// The page renders without troff warnings, has the sections a reader looks
// for, and documents every option that -help lists (one entry each).
TEST_F(InstalledTree, ManPageRendersAndDocumentsEveryOption) {
  if (FindOnPath("man").empty() || FindOnPath("col").empty()) GTEST_SKIP() << "man-db missing";
  struct Page {
    std::string file;
    std::string usage;
    std::vector<std::string> sections;
  };
  std::vector<Page> pages = {
      {"rectilux.1.gz",
       rectilux::cli::UsageText(),
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "PIPELINE", "SHOW MODE", "ECHO LINES",
        "EXIT STATUS", "STANDARD OUTPUT AND ERROR", "EXAMPLES"}}};
  if (FindInstalled()) {
    pages.push_back({"rectilux-find.1.gz",
                     rectilux::find::FinderUsageText(),
                     {"NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "EXAMPLES"}});
  }
  for (const Page& page : pages) {
    SCOPED_TRACE(page.file);
    const ProgramResult r = RenderManPage(page.file);
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.err, "") << "troff warnings";
    const std::vector<std::string> lines = Lines(r.out);
    for (const std::string& section : page.sections) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), section), lines.end()) << section;
    }
    // An option entry is a line that starts, after the indent, with the
    // option name followed by "=" (value) or the end of the line (flag).
    for (const std::string& option : UsageOptions(page.usage)) {
      const bool documented = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        const std::size_t start = l.find_first_not_of(" \t");
        if (start == std::string::npos || l.compare(start, option.size(), option) != 0)
          return false;
        const std::size_t end = start + option.size();
        return end == l.size() || l[end] == '=' || l[end] == ' ';
      });
      EXPECT_TRUE(documented) << option << " has no entry in " << page.file;
    }
  }
}

TEST_F(InstalledTree, CompletionOffersOptionsAndTheirValues) {
  if (FindOnPath("bash").empty()) GTEST_SKIP() << "bash missing";
  using V = std::vector<std::string>;
  EXPECT_EQ(Complete("rectilux", "rectilux -rot"), (V{"-rotaft", "-rotpre"}));

  // A lone dash offers exactly the options of the usage text.
  const std::set<std::string> usage = UsageOptions(rectilux::cli::UsageText());
  const V all = Complete("rectilux", "rectilux -");
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), usage);

  // Values after "=" (split off by the shell or not) and as the next word;
  // comma lists field by field.
  const V angles = {"-180", "-270", "-360", "-90", "0", "180", "270", "360", "90"};
  EXPECT_EQ(Complete("rectilux", "rectilux -rotpre = "), angles);
  EXPECT_EQ(Complete("rectilux", "rectilux -rotaft "), angles);
  EXPECT_EQ(Complete("rectilux", "rectilux -jpgs=44"), (V{"-jpgs=440", "-jpgs=444"}));
  EXPECT_EQ(Complete("rectilux", "rectilux -show_n = rotpre,le"), (V{"rotpre,levels"}));
  EXPECT_EQ(Complete("rectilux", "rectilux -inter = cubic,n"), (V{"cubic,nearest"}));

  if (FindInstalled()) {
    const std::set<std::string> find_usage = UsageOptions(rectilux::find::FinderUsageText());
    const V find_all = Complete("rectilux-find", "rectilux-find -");
    EXPECT_EQ(std::set<std::string>(find_all.begin(), find_all.end()), find_usage);
  }
  if (ScanInstalled()) {
    EXPECT_EQ(Complete("rectilux-scan", "rectilux-scan --lo"), (V{"--look"}));
    EXPECT_EQ(Complete("rectilux-scan", "rectilux-scan --look "),
              (V{"bw", "document", "gray", "photo"}));
    EXPECT_EQ(Complete("rectilux-scan", "rectilux-scan --format=t"), (V{"--format=tif"}));
  }
}

// The Debian package: built by CPack from the install rules, it declares the
// packages of the shared libraries the program links, carries the page and
// the completion, and its program runs.
TEST(DebianPackage, BuildsWithDependenciesAndRuns) {
  if (FindOnPath("dpkg-deb").empty() || FindOnPath("dpkg").empty()) {
    GTEST_SKIP() << "dpkg tools missing";
  }
  TempDir out;
  const ProgramResult pack = RunTool(
      kCpack, {"-G", "DEB", "--config", kBuildDir + "/CPackConfig.cmake", "-B", out.path()});
  ASSERT_EQ(pack.status, 0) << Describe(pack);
  std::string deb;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  }
  ASSERT_FALSE(deb.empty()) << Describe(pack);

  const ProgramResult info = RunTool(FindOnPath("dpkg-deb"), {"--info", deb});
  ASSERT_EQ(info.status, 0) << Describe(info);
  std::string depends;
  for (const std::string& line : Lines(info.out)) {
    const std::size_t at = line.find("Depends: ");
    if (at != std::string::npos && line.find_first_not_of(' ') == at) depends = line.substr(at + 9);
  }
  ASSERT_FALSE(depends.empty()) << info.out;
  // Whole package names in the comma list (versions in brackets dropped).
  std::set<std::string> declared;
  {
    std::istringstream in(depends);
    for (std::string item; std::getline(in, item, ',');) {
      const std::size_t b = item.find_first_not_of(' ');
      if (b == std::string::npos) continue;
      declared.insert(item.substr(b, item.find_first_of(" (", b) - b));
    }
  }
  for (const char* package : {"libopencv-core406", "libopencv-imgproc406", "libopencv-imgcodecs406",
                              "libopencv-highgui406", "libopencv-photo406", "libjpeg62-turbo"}) {
    EXPECT_EQ(declared.count(package), 1u) << package << " missing from Depends: " << depends;
  }

  const ProgramResult contents = RunTool(FindOnPath("dpkg-deb"), {"--contents", deb});
  // rectilux-scan's models are data packages that no binary names.
  const bool with_scan = fs::exists(kBuildDir + "/rectilux-scan");
  if (with_scan) {
    for (const char* package : {"libtesseract5", "tesseract-ocr-osd", "tesseract-ocr-eng"}) {
      EXPECT_EQ(declared.count(package), 1u) << package << " missing from Depends: " << depends;
    }
  }
  std::vector<std::string> files = {"./usr/bin/rectilux", "./usr/share/man/man1/rectilux.1.gz",
                                    "./usr/share/bash-completion/completions/rectilux"};
  if (with_scan) {
    files.insert(files.end(), {"./usr/bin/rectilux-scan", "./usr/share/man/man1/rectilux-scan.1.gz",
                               "./usr/share/bash-completion/completions/rectilux-scan"});
  }
  for (const std::string& file : files) {
    EXPECT_NE(contents.out.find(std::string(file) + "\n"), std::string::npos) << file;
  }

  // The packaged program runs, and every library it needs directly comes
  // from a package that Depends names.
  const ProgramResult unpack = RunTool(FindOnPath("dpkg-deb"), {"-x", deb, out / "root"});
  ASSERT_EQ(unpack.status, 0) << Describe(unpack);
  const std::string program = out / "root/usr/bin/rectilux";
  const ProgramResult help = RunTool(program, {"-help"});
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.out, rectilux::cli::UsageText());
  std::vector<std::string> programs = {program};
  if (with_scan) {
    programs.push_back(out / "root/usr/bin/rectilux-scan");
    const ProgramResult scan_help = RunTool(programs.back(), {"--help"});
    EXPECT_EQ(scan_help.status, 0) << Describe(scan_help);
  }
  // One dpkg -S for all candidates (it reads the whole package database on
  // every call); a library counts as owned when one of its paths (as ldd
  // prints it, resolved, or resolved without /usr for merged-/usr systems)
  // belongs to a package.
  if (FindOnPath("objdump").empty() || FindOnPath("ldd").empty()) return;
  for (const std::string& checked : programs) {
    SCOPED_TRACE(checked);
    const ProgramResult owners = Shell(
        "set -e\n"
        "libs=$(objdump -p \"$1\" | awk '$1 == \"NEEDED\" {print $2}')\n"
        "ldd \"$1\" > \"$2.ldd\"\n"
        "candidates=''\n"
        "for lib in $libs; do\n"
        "  path=$(awk -v l=\"$lib\" '$1 == l {print $3}' \"$2.ldd\")\n"
        "  [ -n \"$path\" ] || { echo \"unresolved $lib\" >&2; exit 2; }\n"
        "  real=$(readlink -f \"$path\")\n"
        "  candidates=\"$candidates $path $real ${real#/usr}\"\n"
        "done\n"
        "dpkg -S $candidates 2>/dev/null > \"$2\" || true\n"
        "for lib in $libs; do\n"
        "  path=$(awk -v l=\"$lib\" '$1 == l {print $3}' \"$2.ldd\")\n"
        "  real=$(readlink -f \"$path\")\n"
        "  package=''\n"
        "  for c in \"$path\" \"$real\" \"${real#/usr}\"; do\n"
        "    [ -n \"$package\" ] || package=$(awk -v f=\"$c\" '$NF == f {sub(/:.*/, \"\"); print; "
        "exit}' \"$2\")\n"
        "  done\n"
        "  [ -n \"$package\" ] || { echo \"no package owns $lib ($path)\" >&2; exit 2; }\n"
        "  echo \"$package\"\n"
        "done",
        {checked, out / "owners.txt"});
    ASSERT_EQ(owners.status, 0) << Describe(owners);
    EXPECT_GE(Lines(owners.out).size(), 6u) << owners.out;
    for (const std::string& package : Lines(owners.out)) {
      if (package.empty()) continue;
      EXPECT_EQ(declared.count(package), 1u) << package << " (a linked library) not in Depends";
    }
  }
}

}  // namespace
