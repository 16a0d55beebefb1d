// One photo through the steps of scan_page.h, read to look, with the CPU
// time of each step: what each worker of rectilux-scan runs per photo, and
// what the benchmark measures.
#pragma once

#include <string>

#include "scan/scan_page.h"
#include "scan/upright.h"

namespace rectilux::scan {

struct PhotoOptions {
  Look look = Look::kDocument;
  bool turn = true;    // decide the upright turn (--no-turn: false)
  bool whole = false;  // no page found: use the whole photo (--whole)
};

// CPU seconds of the calling thread spent in each step.
struct StageSeconds {
  double read = 0, find = 0, warp = 0, turn = 0, look = 0, encode = 0;
};

struct PhotoResult {
  ScannedPage page;
  bool whole_photo = false;  // no page was found; the whole photo was used
  double confidence = 0;     // the finder's confidence in the page (0 for the whole photo)
  UprightDecision upright;   // the decision (turn 0, kNoText with --no-turn)
  cv::Size photo_size;       // the photo as read
  bool ends_early = false;   // a JPEG file cut short, read as far as it goes
  StageSeconds cpu;
};

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds();

// Reads `path`, finds and straightens the page, turns it upright (with
// `detector`, which may be null when options.turn is false) and applies the
// look. Throws Failure::Error with the reason ("no page found", ...).
PhotoResult ScanPhoto(const std::string& path, const PhotoOptions& options,
                      UprightDetector* detector);

// The same from corners already known (the photo as read, the page's
// corners before any turn) and a given turn: for pages whose corners or
// turn were set by hand.
ScannedPage ScanWithCorners(const cv::Mat& photo, const Corners& corners, int turn, Look look);

}  // namespace rectilux::scan
