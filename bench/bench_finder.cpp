// Benchmark of the page finder on 12-megapixel photos (decoding excluded).
//
//   bench_finder [photo ...]
//
// Without arguments it times a generated 4032 x 3024 photo (a sheet with
// text lines on a wood-like surface) and its portrait turn; with arguments
// it times each photo as decoded. Prints the median and the slowest of
// several runs per photo in milliseconds. The goal is at most 60 ms per
// 12-megapixel photo on 2 cores.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "find/finder_internal.h"
#include "find/page_finder.h"

namespace {

cv::Mat GeneratedPhoto() {
  const cv::Size size(4032, 3024);
  cv::Mat img(size, CV_8UC3);
  // Wood-like planks: stripes of slowly varying brown with dark seams.
  for (int y = 0; y < size.height; ++y) {
    cv::Vec3b* row = img.ptr<cv::Vec3b>(y);
    for (int x = 0; x < size.width; ++x) {
      const double v = 0.94 * x + 0.34 * y;
      const double grain = 0.85 + 0.1 * std::sin(v / 9.0 + 2 * std::sin(y / 150.0));
      const double seam = std::fmod(v, 420.0) < 6 ? 0.55 : 1.0;
      row[x] = cv::Vec3b(cv::saturate_cast<uchar>(70 * grain * seam),
                         cv::saturate_cast<uchar>(105 * grain * seam),
                         cv::saturate_cast<uchar>(150 * grain * seam));
    }
  }
  const std::vector<cv::Point> page = {{900, 420}, {3150, 560}, {3020, 2700}, {820, 2560}};
  cv::fillConvexPoly(img, page, cv::Scalar(235, 238, 240), cv::LINE_AA);
  for (int y = 700; y < 2400; y += 60) {
    cv::line(img, {1050, y + (y - 700) / 20}, {2850, y + 110 + (y - 700) / 20},
             cv::Scalar(40, 40, 45), 14);
  }
  cv::Mat noise(size, CV_8UC3);
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(3));
  cv::add(img, noise, img);
  cv::GaussianBlur(img, img, cv::Size(0, 0), 1.2);
  return img;
}

// Median time of the final corner placement alone, on image B of the photo
// with the found page as its start.
double CornerPlacementMs(const cv::Mat& img, const rectilux::Corners& page, int runs) {
  const rectilux::find::FinderParams p;
  const double s = std::min(1.0, p.b_width / double(img.cols));
  cv::Mat b;
  cv::resize(img, b, cv::Size(), s, s, cv::INTER_AREA);
  const rectilux::find::detail::Quad q = {
      page[rectilux::kTopLeft] * s, page[rectilux::kTopRight] * s, page[rectilux::kBottomRight] * s,
      page[rectilux::kBottomLeft] * s};
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    rectilux::find::detail::PlaceCorners(q, b, p);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void Time(const std::string& name, const cv::Mat& img, int runs) {
  std::vector<double> ms, cpu;
  std::optional<rectilux::Corners> page;
  bool found = false;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    page = rectilux::find::FindPage(img);
    found = page.has_value();
    cpu.push_back(1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  // Processor time of all threads: on a busy machine the wall time is
  // inflated, and processor time / 2 is the wall time on 2 free cores at best.
  std::printf("%-30s %5dx%-5d wall median %6.1f ms max %6.1f ms | cpu median %6.1f ms | %s\n",
              name.c_str(), img.cols, img.rows, ms[ms.size() / 2], ms.back(), cpu[cpu.size() / 2],
              found ? "page" : "no page");
  if (page)
    std::printf("%30s corner placement alone: median %.2f ms\n", "",
                CornerPlacementMs(img, *page, runs));
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("OpenCV threads: %d\n", cv::getNumThreads());
  if (argc < 2) {
    const cv::Mat img = GeneratedPhoto();
    cv::Mat portrait;
    cv::rotate(img, portrait, cv::ROTATE_90_CLOCKWISE);
    Time("generated landscape", img, 11);
    Time("generated portrait", portrait, 11);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const cv::Mat img = cv::imread(argv[i]);
    if (img.empty()) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    Time(argv[i], img, 7);
  }
  return 0;
}
