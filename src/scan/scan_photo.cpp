/*
 * Makes a finished page from a photo, either finding its corners or taking them from the caller.
 * Both ways straighten with the unturned corners first, then turn page and corners together, and
 * apply the look last. ScanPhoto also charges each step's CPU time to its own slot.
 */
#include "scan/scan_photo.h"

#include <ctime>

#include "common/failure.h"

namespace rectilux::scan {

// Time spent waiting, or by other threads such as OpenCV's, is not counted.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

PhotoResult ScanPhoto(const std::string& path, const PhotoOptions& options,
                      UprightDetector* detector) {
  PhotoResult result;
  double t = ThreadCpuSeconds();
  // Adds the time since the previous lap and restarts the clock, so each call must directly follow
  // the step it measures.
  auto lap = [&t](double& slot) {
    const double now = ThreadCpuSeconds();
    slot += now - t;
    t = now;
  };

  cv::Mat photo = ReadPhoto(path, &result.ends_early);
  result.photo_size = photo.size();
  lap(result.cpu.read);

  std::optional<Corners> corners = FindPageCorners(photo, &result.confidence);
  if (!corners) {
    if (!options.whole) throw Failure::Error("no page found");
    corners = ImageCorners(photo.cols, photo.rows);
    result.whole_photo = true;
    result.confidence = 0;
  }
  lap(result.cpu.find);

  cv::Mat page = Straighten(photo, *corners);
  photo.release();  // the largest buffer of the run; not needed any more
  lap(result.cpu.warp);

  if (options.turn && detector != nullptr) {
    result.upright = detector->Decide(page);
    page = TurnPage(page, result.upright.turn);
  }
  result.page.turn = result.upright.turn;
  result.page.corners = TurnCorners(*corners, result.upright.turn);
  lap(result.cpu.turn);

  result.page.image = ApplyLook(page, options.look);
  result.page.look = options.look;
  lap(result.cpu.look);
  return result;
}

ScannedPage ScanWithCorners(const cv::Mat& photo, const Corners& corners, int turn, Look look) {
  ScannedPage page;
  // Normalised before use, so -90 is stored as 270.
  page.turn = ((turn % 360) + 360) % 360;
  page.corners = TurnCorners(corners, page.turn);
  page.look = look;
  page.image = ApplyLook(TurnPage(Straighten(photo, corners), page.turn), look);
  return page;
}

}  // namespace rectilux::scan
