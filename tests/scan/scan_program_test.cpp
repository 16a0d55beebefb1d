// The built rectilux-scan program: a batch of generated phone photos with
// failures among them, the exit statuses, the messages in argument order,
// the report, and the files it leaves (whole pages only).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "scan/text_scene.h"
#include "support/fixtures.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using rectilux::testing::Clutter;
using rectilux::testing::TempDir;

// Everything up to and including the last slash of ProgramPath() is kept, so "/b/rectilux" gives
// "/b/rectilux-scan". With no slash, find_last_of returns npos, adding 1 wraps it to 0, and the
// bare name is left.
std::string ScanProgramPath() {
  const std::string rectilux = ProgramPath();
  return rectilux.substr(0, rectilux.find_last_of('/') + 1) + "rectilux-scan";
}

// Setting options.program is what points the runner at rectilux-scan. A plain RunProgram(args), as
// used further down, runs rectilux itself.
ProgramResult RunScan(const std::vector<std::string>& args) {
  RunOptions options;
  options.program = ScanProgramPath();
  options.timeout_seconds = 600;
  return RunProgram(args, options);
}

// A file that cannot be opened gives an empty string, so a missing report shows up as a failed
// search in the caller rather than here.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Directory iteration has no defined order, so the names are sorted before they are compared with
// a list. Subfolders and leftover temporary files are listed as well, which lets a comparison
// catch them. A missing folder throws.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The photos, written once for the suite: four pages on cluttered surfaces,
// their words turned by each quarter; an empty surface; a file that is no
// image.
class ScanProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const struct {
      const char* name;
      Clutter clutter;
      int turn;
    } pages[] = {{"a_wood.jpg", Clutter::Wood, 0},
                 {"b_tiles.jpg", Clutter::Tiles, 90},
                 {"c_stripes.jpg", Clutter::Stripes, 180},
                 {"d_sheet.jpg", Clutter::SecondSheet, 270}};
    for (const auto& p : pages) {
      rectilux::testing::TextPhotoScene scene;
      scene.clutter = p.clutter;
      scene.turn = p.turn;
      ASSERT_TRUE(cv::imwrite(*dir_ / p.name, rectilux::testing::DrawTextPhoto(scene).image,
                              {cv::IMWRITE_JPEG_QUALITY, 92}));
    }
    ASSERT_TRUE(
        cv::imwrite(*dir_ / "e_empty.jpg", rectilux::testing::DrawEmptySurface({960, 720}, 5)));
    // A white receipt on a white table, its sides barely seen.
    ASSERT_TRUE(cv::imwrite(
        *dir_ / "g_receipt.jpg",
        rectilux::testing::DrawClutterPhoto({Clutter::Receipt, cv::Size(720, 960), 60}).image,
        {cv::IMWRITE_JPEG_QUALITY, 92}));
    rectilux::testing::WriteFileBytes(*dir_ / "f_notes.jpg", {'n', 'o', 't', 'e', 's', '\n'});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Photo(const std::string& name) { return *dir_ / name; }

  static TempDir* dir_;
};
TempDir* ScanProgram::dir_ = nullptr;

// The whole batch in parallel: every page found and upright, each failure
// named in argument order, status 1, the report in argument order, and
// nothing but whole pages left in the output folder.
TEST_F(ScanProgram, BatchWithFailuresKeepsOrderAndWritesWholePagesOnly) {
  TempDir out;
  const std::vector<std::string> photos = {
      Photo("f_notes.jpg"),   Photo("d_sheet.jpg"), Photo("a_wood.jpg"), Photo("e_empty.jpg"),
      Photo("c_stripes.jpg"), Photo("b_tiles.jpg"), Photo("missing.jpg")};
  std::vector<std::string> args = photos;
  args.insert(args.end(), {"-j", "2", "-o", out / "pages/", "--report", out / "report.json"});
  const ProgramResult r = RunScan(args);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "rectilux-scan: " + photos[0] +
                       ": not an image file, or a format that cannot be read\n"
                       "rectilux-scan: " +
                       photos[3] +
                       ": no page found\n"
                       "rectilux-scan: " +
                       photos[6] + ": no such file\n");
  EXPECT_EQ(r.out, "");

  EXPECT_EQ(FilesIn(out / "pages"), (std::vector<std::string>{"a_wood.jpg", "b_tiles.jpg",
                                                              "c_stripes.jpg", "d_sheet.jpg"}));
  for (const std::string name : {"a_wood.jpg", "b_tiles.jpg", "c_stripes.jpg", "d_sheet.jpg"}) {
    const cv::Mat page = cv::imread(out / ("pages/" + name));
    ASSERT_FALSE(page.empty()) << name;
    EXPECT_TRUE(rectilux::testing::MarkIsTopLeft(page)) << name << " is not upright";
  }

  // One record per photo, in argument order, with the turn each page took.
  const std::string report = ReadText(out / "report.json");
  std::size_t at = 0;
  const int turns[] = {-1, 270, 0, -1, 180, 90, -1};
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const std::size_t next = report.find("{\"input\": \"" + photos[i] + "\"", at);
    ASSERT_NE(next, std::string::npos) << photos[i] << " missing or out of order\n" << report;
    const std::size_t end = report.find('}', next);
    const std::string record = report.substr(next, end - next);
    if (turns[i] < 0) {
      EXPECT_NE(record.find("\"status\": \"failed\""), std::string::npos) << record;
      EXPECT_NE(record.find("\"corners\": null"), std::string::npos) << record;
      EXPECT_NE(record.find("\"confidence\": null"), std::string::npos) << record;
      EXPECT_NE(record.find("\"outside\": null"), std::string::npos) << record;
    } else {
      // The finder is sure of these pages.
      const std::size_t c = record.find("\"confidence\": ");
      ASSERT_NE(c, std::string::npos) << record;
      EXPECT_GE(std::stod(record.substr(c + 14)), 0.75) << record;
      EXPECT_NE(record.find("\"status\": \"ok\""), std::string::npos) << record;
      EXPECT_NE(record.find("\"turn\": " + std::to_string(turns[i]) + ","), std::string::npos)
          << record;
      EXPECT_NE(record.find("\"rectilux\": \"-pos=1,"), std::string::npos) << record;
      EXPECT_NE(record.find("\"outside\": 0.000,"), std::string::npos) << record;  // seen whole
    }
    at = end;
  }
}

// The report's rectilux options make the same page with rectilux itself.
TEST_F(ScanProgram, ReportedOptionsReproduceThePageWithRectilux) {
  TempDir out;
  // The photo look leaves the pixels as they were straightened, and PNG is lossless, so neither
  // hides a difference in geometry. b_tiles.jpg needs a quarter turn, which brings -rotaft into
  // the options.
  const ProgramResult r = RunScan({Photo("b_tiles.jpg"), "--look", "photo", "-o", out / "scan.png",
                                   "--report", out / "r.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = ReadText(out / "r.json");
  const std::size_t key = report.find("\"rectilux\": \"");
  ASSERT_NE(key, std::string::npos) << report;
  // 13 is the length of the search text, from its first quote to the one that opens the value.
  const std::size_t start = key + 13;
  const std::string options = report.substr(start, report.find('"', start) - start);
  ASSERT_NE(options.find(" -rotaft=90"), std::string::npos) << options;
  std::vector<std::string> args;
  std::istringstream words(options);
  // Splitting at white space is enough because the options hold no quoted words; the input and
  // output paths are added separately.
  for (std::string w; words >> w;) args.push_back(w);
  args.insert(args.end(), {Photo("b_tiles.jpg"), out / "rectilux.png"});
  const ProgramResult again = RunProgram(args);
  ASSERT_EQ(again.status, 0) << again.err;
  const cv::Mat a = cv::imread(out / "scan.png"), b = cv::imread(out / "rectilux.png");
  // The sizes must agree before cv::norm can compare the images. Its L1 sum is then divided by the
  // pixel count and by 3 channels, so the limit is a mean difference per channel value.
  ASSERT_EQ(a.size(), b.size());
  // rectilux takes the corners in whole pixels: the pages agree closely.
  EXPECT_LT(cv::norm(a, b, cv::NORM_L1) / a.total() / 3, 6.0);
}

// A page whose outline the photo barely supports is written, and named so
// that it is looked at; -v and the report give the finder's confidence.
TEST_F(ScanProgram, AnUncertainOutlineIsWrittenAndNamed) {
  TempDir out;
  const ProgramResult r = RunScan(
      {Photo("g_receipt.jpg"), "--no-turn", "-v", "-o", out / "g.png", "--report", out / "g.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string head =
      "rectilux-scan: " + Photo("g_receipt.jpg") + ": page outline uncertain (confidence 0.";
  const std::string tail = "), check the page or use --review\n";
  ASSERT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
  ASSERT_GE(r.err.size(), head.size() + tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  const double confidence = std::stod("0." + r.err.substr(head.size()));
  EXPECT_LT(confidence, 0.25);
  EXPECT_NE(r.out.find("; confidence " + r.err.substr(head.size() - 2, 4) + "; turn 0;"),
            std::string::npos)
      << r.out;
  EXPECT_NE(ReadText(out / "g.json").find("\"confidence\": " + r.err.substr(head.size() - 2, 4)),
            std::string::npos);
  EXPECT_FALSE(cv::imread(out / "g.png").empty());
}

// A photo file cut short (a copy that stopped) still gives its page, and
// is named.
TEST_F(ScanProgram, APhotoCutShortIsWrittenAndNamed) {
  TempDir out;
  rectilux::testing::Bytes bytes = rectilux::testing::ReadFileBytes(Photo("c_stripes.jpg"));
  bytes.resize(bytes.size() * 3 / 4);
  rectilux::testing::WriteFileBytes(out / "cut.jpg", bytes);
  const ProgramResult r = RunScan({out / "cut.jpg", "--no-turn", "-o", out / "page.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "rectilux-scan: " + (out / "cut.jpg") +
                       ": the file ends early, part of the photo is missing\n");
  EXPECT_FALSE(cv::imread(out / "page.png").empty());
}

TEST_F(ScanProgram, WholePhotoWhenAskedAndPagesKeptAsFoundWithNoTurn) {
  TempDir out;
  // The same photo fails with status 1 in the batch test; --whole turns that failure into a notice
  // with status 0. With neither a crop nor a turn, the output keeps the photo's size.
  const ProgramResult whole =
      RunScan({Photo("e_empty.jpg"), "--whole", "--no-turn", "-o", out / "e.png"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "rectilux-scan: " + Photo("e_empty.jpg") +
                           ": no page found, the whole photo is used\n");
  EXPECT_EQ(cv::imread(out / "e.png").size(), cv::Size(960, 720));

  // This page was drawn with turn 180, so with --no-turn its mark must end up away from the top
  // left.
  const ProgramResult kept = RunScan({Photo("c_stripes.jpg"), "--no-turn", "-o", out / "c.jpg"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err, "");  // off a terminal: no progress bar
  EXPECT_FALSE(rectilux::testing::MarkIsTopLeft(cv::imread(out / "c.jpg")));
}

// An existing page is replaced only with --force; a page that cannot be
// written is named, and nothing is left of it.
TEST_F(ScanProgram, ExistingAndUnwritableOutputs) {
  TempDir out;
  // Three bytes that are no PNG serve twice: they show that the file was untouched, and a
  // successful read later shows that it was replaced.
  rectilux::testing::WriteFileBytes(out / "a_wood.png", {7, 7, 7});
  // The list ends with -o, so every use must push an OUT value next.
  const std::vector<std::string> base = {Photo("a_wood.jpg"), "--no-turn", "--format", "png", "-o"};
  std::vector<std::string> args = base;
  // OUT is an existing folder here, so the page name comes from the photo, with the extension that
  // --format sets.
  args.push_back(out.path());
  ProgramResult r = RunScan(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectilux-scan: " + Photo("a_wood.jpg") + ": " + out / "a_wood.png" +
                       " exists (--force replaces it)\n");
  EXPECT_EQ(rectilux::testing::ReadFileBytes(out / "a_wood.png"),
            (std::vector<std::uint8_t>{7, 7, 7}));
  args.push_back("--force");
  r = RunScan(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(cv::imread(out / "a_wood.png").empty());

  // Into a folder that does not exist (a single-file OUT does not create it).
  args = base;
  // Copying `base` again has also dropped --force from the arguments.
  args.push_back(out / "no/such/page.jpg");
  r = RunScan(args);
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 tests for a prefix; what follows the path in the message is left open.
  EXPECT_EQ(r.err.rfind("rectilux-scan: " + Photo("a_wood.jpg") + ": cannot write " +
                            out / "no/such/page.jpg",
                        0),
            0u)
      << r.err;
  // Only the page from the forced run remains, so not even the folder "no" was created.
  EXPECT_EQ(FilesIn(out.path()), (std::vector<std::string>{"a_wood.png"}));

  // A folder OUT that cannot be made: one message, status 1.
  args = base;
  // a_wood.png is a regular file by now, so the trailing slash asks for a folder whose name is
  // taken.
  args.push_back(out / "a_wood.png/");
  r = RunScan(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot create the folder"), std::string::npos) << r.err;
}

// The photo exists but holds a single byte, so a run that got as far as reading it would end with
// status 1. Status 2 therefore shows that the command line itself was refused.
TEST(ScanCommandLine, WrongCommandLinesGiveStatusTwo) {
  TempDir dir;
  const std::string photo = dir / "p.jpg";
  rectilux::testing::WriteFileBytes(photo, {1});
  // The numbers lie just outside their ranges (0 jobs, quality 101). The last two cases are two
  // photos for one output file and an output extension that is not supported.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {photo},
      {"-o", dir / "out/"},
      {photo, "-o", dir / "out/", "--look", "sepia"},
      {photo, "-o", dir / "out/", "--format", "gif"},
      {photo, "-o", dir / "out/", "-j", "0"},
      {photo, "-o", dir / "out/", "--quality", "101"},
      {photo, "-o", dir / "out/", "--bogus"},
      {photo, photo, "-o", dir / "one.jpg"},
      {photo, "-o", dir / "page.gif"},
  };
  for (const auto& args : cases) {
    const ProgramResult r = RunScan(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.status, 2) << joined << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("rectilux-scan: ", 0), 0u) << joined << "\n" << r.err;
    EXPECT_EQ(r.out, "") << joined;
  }
  // Several cases name this folder, so its absence shows that arguments are checked before any
  // output is created.
  EXPECT_FALSE(fs::exists(dir / "out"));

  const ProgramResult help = RunScan({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--look"), std::string::npos);
  const ProgramResult version = RunScan({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("rectilux-scan ", 0), 0u);
}

}  // namespace
