/*
 * Runs a photo through the library calls a batch path needs, giving a lower bound to time the
 * program against. The input is read and decoded, then either encoded again at once or
 * straightened, optionally reduced to black and white, and written. Images pass from step to step
 * as cv::Mat with no state kept between calls. Corner choice and output size use the program's own
 * functions, so the result depends on the same geometry. Failures to read, decode or open the
 * output are thrown as std::runtime_error.
 */
#include "floor_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "correct/correct.h"
#include "correct/lanczos_warp.h"
#include "detect/detect.h"
#include "imageio/file_io.h"
#include "imageio/image_io.h"
#include "imageio/jpeg_reader.h"
#include "imageio/jpeg_writer.h"
#include "imageio/png_writer.h"
#include "tone/tone.h"

namespace rectilux::bench {

cv::Mat FloorRead(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!imageio::detail::ReadWholeFile(path, static_cast<std::size_t>(imageio::kMaxInputFileBytes),
                                      &bytes)) {
    throw std::runtime_error("cannot read " + path);
  }
  // libjpeg straight into BGR rows: the fastest decode there is (the bench
  // photos are JPEG).
  cv::Mat image;
  if (!imageio::detail::DecodeJpeg(bytes.data(), bytes.size(), imageio::kMaxImagePixels, &image)) {
    throw std::runtime_error("not a plain JPEG file: " + path);
  }
  return image;
}

cv::Mat FloorStraighten(const cv::Mat& image, const FloorOptions& o) {
  const int P = o.procw;
  // Keeps the aspect ratio and drops the fraction: 4000 x 3001 at P = 500 gives 375.125, so 375
  // rows.
  const int Hp = static_cast<int>(image.rows / (static_cast<double>(image.cols) / P));
  cv::Mat small, gray;
  cv::resize(image, small, cv::Size(P, Hp), 0, 0, cv::INTER_LINEAR);
  cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
  small.release();
  // With sigma 0 OpenCV derives sigma from the kernel size, so gblur must be positive and odd.
  cv::GaussianBlur(gray, gray, cv::Size(o.gblur, o.gblur), 0, 0);
  // Median of the grey levels (edge method 1) from a histogram.
  std::array<std::size_t, 256> hist{};
  for (int y = 0; y < gray.rows; ++y) {
    const uchar* row = gray.ptr<uchar>(y);
    for (int x = 0; x < gray.cols; ++x) ++hist[row[x]];
  }
  // The loop stops at the first level whose running count exceeds half: for 10 pixels with 3 at
  // level 0 and 4 at level 1, it stops at 1 because 3 + 4 > 5.
  const std::size_t half = gray.total() / 2;
  std::size_t below = 0;
  int median = 0;
  while (median < 255 && below + hist[median] <= half) below += hist[median++];
  cv::Mat edges;
  // A median of 200 gives thresholds 134 and 255, the upper one clamped from 266.
  cv::Canny(gray, edges, std::max(0.0, 0.67 * median), std::min(255.0, 1.33 * median), 3, false);
  std::vector<cv::Vec4i> segments;
  cv::HoughLinesP(edges, segments, 1, CV_PI / 180, o.line_threshold, P / 10, P / 30);

  // Corner choice: the program's arithmetic on the segments.
  detect::DetectionFrame frame;
  frame.P = P;
  frame.Hp = Hp;
  frame.s = static_cast<double>(image.cols) / P;
  frame.cx = (image.cols / frame.s) / P;
  // Slightly above 1 when Hp lost a fraction, as in 375.125 / 375.
  frame.cy = (image.rows / frame.s) / Hp;
  const detect::LineLists lines = detect::ClassifyLines(segments, o.hv_degree, o.hv_range, P, Hp);
  const Corners c = detect::ScaleToWorking(
      detect::OutlineCorners(lines, {}, detect::ReachLength(frame)), frame, image.size());
  const cv::Size out = correct::AutoOutputSize(c);

  std::array<cv::Point2f, 4> from;
  for (int i = 0; i < 4; ++i)
    from[i] = cv::Point2f(static_cast<float>(c[i].x), static_cast<float>(c[i].y));
  const float xr = static_cast<float>(out.width - 1), yb = static_cast<float>(out.height - 1);
  // Order is top left, top right, bottom left, bottom right; c must match it, or the warp twists
  // the page.
  const std::array<cv::Point2f, 4> to = {cv::Point2f(0, 0), cv::Point2f(xr, 0), cv::Point2f(0, yb),
                                         cv::Point2f(xr, yb)};
  cv::Mat warped;
  const cv::Mat m = cv::getPerspectiveTransform(from.data(), to.data());
  // The vector Lanczos loop where it applies (the fastest warp there is),
  // the library's warp otherwise.
  if (o.interpolation != cv::INTER_LANCZOS4 ||
      !correct::WarpPerspectiveLanczos(image, warped, m, out, cv::Scalar())) {
    cv::warpPerspective(image, warped, m, out, o.interpolation, cv::BORDER_CONSTANT, cv::Scalar());
  }
  return warped;
}

cv::Mat FloorTone(const cv::Mat& image) {
  // Copies only the header, so the stretch below writes into the caller's pixels; FloorPath then
  // replaces that image with the result.
  cv::Mat img = image;
  // Auto contrast at clip 0: grey range, then the linear stretch.
  cv::Mat gray;
  cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
  double lo = 0, hi = 0;
  cv::minMaxLoc(gray, &lo, &hi);
  // A flat image skips the stretch, which would divide by zero. For a range of 50 to 200, alpha is
  // 1.7 and the offset -85, mapping the ends to 0 and 255.
  if (hi > lo) {
    const float alpha = 255.0f / static_cast<float>(hi - lo);
    img.convertTo(img, -1, alpha, -lo * alpha);
  }
  // Levels (identity) and sigmoid as one table.
  cv::LUT(img, tone::SigmoidTable(12.0), img);
  cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
  // Otsu picks the threshold itself, so the 0 passed here is ignored.
  cv::threshold(gray, gray, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  return gray;
}

void FloorWrite(const std::string& path, const cv::Mat& image, const FloorOptions& o) {
  std::vector<std::uint8_t> bytes;
  // The match is case-sensitive; other endings, .PNG included, get JPEG data.
  const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
  if (png) {
    imageio::detail::EncodePng(image, o.png_level, &bytes);
  } else {
    // libjpeg fed the BGR rows directly (cv::imencode converts each row to
    // RGB first and is slower): the thin wrapper the program uses.
    imageio::detail::JpegSettings settings;
    settings.quality = o.jpeg_quality;
    imageio::detail::EncodeJpeg(image, settings, &bytes);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so the next one resumes at done.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void FloorPath(char path, const std::string& in, const std::string& out, const FloorOptions& o) {
  cv::Mat image = FloorRead(in);
  if (path == 'a') {
    FloorWrite(out, image, o);
    return;
  }
  cv::Mat warped = FloorStraighten(image, o);
  // Frees the full-size photo before toning and encoding allocate their buffers, lowering peak
  // memory.
  image.release();
  if (path == 'c') warped = FloorTone(warped);
  FloorWrite(out, warped, o);
}

}  // namespace rectilux::bench
