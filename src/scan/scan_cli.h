// The rectilux-scan program: options, where the pages go, the worker pool,
// the progress bar, the messages and the JSON report.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "scan/scan_page.h"

namespace rectilux::scan {

// Exit statuses.
constexpr int kExitOk = 0;      // every page was written
constexpr int kExitFailed = 1;  // at least one photo failed
constexpr int kExitUsage = 2;   // wrong command line

struct ScanOptions {
  std::vector<std::string> photos;
  std::string out;              // -o: a folder, a file, or a .pdf
  std::string format = "jpg";   // --format, for a folder
  int quality = 90;             // --quality (JPEG and WebP)
  Look look = Look::kDocument;  // --look
  int jobs = 0;                 // -j; 0 = the number of cores
  bool no_turn = false;         // --no-turn
  bool whole = false;           // --whole
  bool force = false;           // --force
  bool verbose = false;         // -v
  std::string report;           // --report FILE.json, empty = none

  // --- PDF output (issue 17) -------------------------------------------
  std::string paper = "auto";  // --paper auto|a4|letter|WxHmm
  std::string ocr;             // --ocr LANG ("eng", "deu+eng"); empty = no text layer
  std::string text;            // --text FILE.txt, with --ocr; empty = none
  // --- review window (issue 17) ----------------------------------------
  bool review = false;  // --review: check and fix each page before writing
};

// Where the pages go.
enum class OutKind { kFolder, kFile, kPdf };
OutKind ClassifyOut(const std::string& out);

// The page file of the photo at `photo` in the folder `folder` with the
// extension `format`: "dir/receipt.jpg" -> "folder/receipt.FORMAT".
std::string PageFileName(const std::string& folder, const std::string& photo,
                         const std::string& format);

// The format of a single output file from its extension ("jpeg" -> "jpg",
// "tiff" -> "tif"), empty when it names none of the page formats.
std::string FormatOfFile(const std::string& path);

// Parses the command line. Throws Failure (status kExitUsage) for a wrong
// command line, and Failure with status 0 carrying the help or version text
// for --help and --version (on standard output).
ScanOptions ParseScanCommandLine(int argc, const char* const* argv);

// The whole run. `progress` draws the progress bar on `err` (the program
// passes whether stderr is a terminal). Returns the exit status.
int RunScan(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress);

}  // namespace rectilux::scan
