// Command line of rectilux-scan, parsed with CLI11.
#include "scan/scan_cli.h"

#include <sys/stat.h>

#include <sstream>

#include <CLI/CLI.hpp>

#include "common/failure.h"
#include "imageio/image_io.h"
#include "scan/pdf_paper.h"

namespace rectilux::scan {
namespace {

// The length test comes first because the sizes are unsigned: for a string shorter than the tail,
// the subtraction would wrap to a huge position and compare would throw.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsFolder(const std::string& path) {
  // A symbolic link to a folder counts as a folder, since stat follows links. A path that does not
  // exist or cannot be examined gives false, not an error.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only builds the failure; the caller has to write the throw.
Failure UsageError(const std::string& message) {
  return Failure("rectilux-scan: " + message + "\nRun with --help for more information.\n",
                 Stream::Err, kExitUsage);
}

}  // namespace

// The order of the tests decides: an existing folder called "scans.pdf" is a folder, and the
// extension counts only after that. The answer depends on the disk, so the name "pages" is a
// folder if one exists and otherwise a file, which ParseScanCommandLine then refuses for its
// missing extension.
OutKind ClassifyOut(const std::string& out) {
  if (EndsWith(out, "/") || IsFolder(out)) return OutKind::kFolder;
  if (imageio::ExtensionKey(out) == ".pdf") return OutKind::kPdf;
  return OutKind::kFile;
}

// Works on the text alone and never looks at the disk. The photo's own folder and extension are
// dropped, so "a/1.jpg" and "b/1.png" give the same page file; a caller with several photos has to
// reckon with that.
std::string PageFileName(const std::string& folder, const std::string& photo,
                         const std::string& format) {
  std::string name = photo;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // Trailing slashes must be gone by now, or the last slash would be the final character and the
  // name would come out empty.
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "tax.2.jpg" becomes "tax.2". A dot at position 0 does not count,
  // so ".photo" keeps its whole name instead of becoming empty.
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  std::string dir = folder;
  // An empty folder stays empty, giving a name relative to the working directory; a slash added
  // here would point at the root.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name + "." + format;
}

// The names returned are the ones IsPageFormat accepts. The empty string is the answer for an
// unknown extension, and ParseScanCommandLine turns it into a usage error.
std::string FormatOfFile(const std::string& path) {
  const std::string key = imageio::ExtensionKey(path);
  if (key == ".jpg" || key == ".jpeg") return "jpg";
  if (key == ".png") return "png";
  if (key == ".tif" || key == ".tiff") return "tif";
  if (key == ".webp") return "webp";
  return {};
}

// CLI11 writes each value straight into the fields of `o`, so an option that is not given keeps
// the default set in ScanOptions. Checks on a single value run inside parse; rules that involve
// several options, or the disk, come after it.
ScanOptions ParseScanCommandLine(int argc, const char* const* argv) {
  ScanOptions o;
  CLI::App app{
      "Finds the page in each phone photo, straightens it, turns it upright, cleans it\n"
      "and writes it. Photos run in parallel; one failing photo does not stop the others.",
      "rectilux-scan"};
  app.footer(
      "OUT is a folder (existing, or a name ending in /) for one page per photo, named\n"
      "after the photo; a file name for a single photo; or a name ending in .pdf.\n"
      "Exit status: 0 when every page was written, 1 when any photo failed, 2 for a\n"
      "wrong command line.");
  app.set_version_flag("--version", "rectilux-scan " + std::string(RECTILUX_VERSION));
  app.get_formatter()->column_width(26);

  // Held as text while parsing and converted afterwards. The starting value must be a name
  // LookFromName knows, because it is converted too when --look is absent.
  std::string look = "document";
  app.add_option("photos", o.photos, "Photos of pages (JPEG, PNG, TIFF, WebP, BMP, ...)")
      ->required()
      ->type_name("PHOTO...");
  app.add_option("-o,--output", o.out, "Where the pages go: a folder, a file or a .pdf")
      ->required()
      ->type_name("OUT");
  app.add_option("--format", o.format, "Page format in a folder (default jpg)")
      ->check(CLI::IsMember({"jpg", "png", "tif", "webp"}))
      ->type_name("jpg|png|tif|webp");
  app.add_option("--quality", o.quality, "JPEG and WebP quality (default 90)")
      ->check(CLI::Range(1, 100))
      ->type_name("1-100");
  app.add_option("--look", look,
                 "document: paper evened out to white, colour kept (default);\n"
                 "photo: the colours as straightened; gray: document in grey;\n"
                 "bw: black text on white")
      ->check(CLI::IsMember({"document", "photo", "gray", "bw"}))
      ->type_name("LOOK");
  // The range starts at 1, so a 0 in `o.jobs` can only mean that the option was not given.
  app.add_option("-j,--jobs", o.jobs, "Photos processed at once (default: the number of cores)")
      ->check(CLI::Range(1, 256))
      ->type_name("N");
  app.add_flag("--no-turn", o.no_turn, "Keep each page as found, do not turn it upright");
  app.add_flag("--whole", o.whole, "Where no page is found, use the whole photo");
  app.add_flag("--force", o.force, "Replace existing output files");
  app.add_flag("-v,--verbose", o.verbose, "Print each page's corners, turn and time");
  app.add_option("--report", o.report, "Write a JSON record per photo to FILE")
      ->type_name("FILE.json");

  // --- PDF output options (issue 17) ------------------------------------
  app.add_option("--paper", o.paper,
                 "PDF page size: auto (the standard size nearest the page's shape, else\n"
                 "the page's own at 300 dpi; default), a4, letter, legal, a5 or WxHmm")
      ->check(CLI::Validator(
          [](std::string& value) {
            // A CLI11 validator returns an empty string to accept a value and the error text to
            // refuse it. The parsed paper is dropped here; `o.paper` keeps the text.
            return ParsePaper(value) ? std::string()
                                     : "not auto, a4, letter, legal, a5 or WxHmm: " + value;
          },
          "", "paper"))
      ->type_name("PAPER");
  app.add_option("--ocr", o.ocr,
                 "Add an invisible text layer to the PDF, recognised in LANG (eng, deu+eng);\n"
                 "languages other than eng come from Debian's tesseract-ocr-LANG packages")
      ->type_name("LANG");
  app.add_option("--text", o.text, "With --ocr, also write the recognised text, page by page")
      ->type_name("FILE.txt");
  // --- review window option (issue 17) ----------------------------------
  app.add_flag("--review", o.review,
               "Check and fix each page in a window before anything is written: drag corners, "
               "R turns, Enter accepts, Backspace skips, Escape stops");

  // CLI11 reports help and version requests by throwing, and those exception types derive from
  // ParseError. Their handlers must stay above the general one, which would otherwise turn --help
  // into a usage error with status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    throw Failure(app.help(), Stream::Out, kExitOk);
  } catch (const CLI::CallForAllHelp&) {
    throw Failure(app.help("", CLI::AppFormatMode::All), Stream::Out, kExitOk);
  } catch (const CLI::CallForVersion& e) {
    throw Failure(std::string(e.what()) + "\n", Stream::Out, kExitOk);
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
  // The optional holds a value here because IsMember let through only the four names LookFromName
  // knows. A look added to that list but not to LookFromName would break this dereference.
  o.look = *LookFromName(look);
  // required() asks that -o be given, not that its value has any characters, so an empty name is
  // caught separately.
  if (o.out.empty()) throw UsageError("-o needs a file or folder name");

  const OutKind kind = ClassifyOut(o.out);
  // --- PDF output options (issue 17) ---
  if (kind != OutKind::kPdf && (o.paper != "auto" || !o.ocr.empty() || !o.text.empty())) {
    // The paper is compared with its default text, so an explicit "--paper auto" passes with a
    // folder or file output as well.
    throw UsageError("--paper, --ocr and --text need a PDF output (-o FILE.pdf)");
  }
  if (!o.text.empty() && o.ocr.empty()) throw UsageError("--text needs --ocr LANG");
  if (kind == OutKind::kFile) {
    // Tested before the extension, so that three photos with "-o pages" get the hint about folders
    // rather than a complaint about the file name.
    if (o.photos.size() > 1) {
      throw UsageError(o.out +
                       " is not a folder: with several photos, OUT must be a folder "
                       "(end the name with / to create it)");
    }
    if (FormatOfFile(o.out).empty()) {
      throw UsageError(o.out +
                       ": the output name must end in .jpg, .png, .tif, .webp or .pdf, "
                       "or be a folder");
    }
  }
  return o;
}

}  // namespace rectilux::scan
