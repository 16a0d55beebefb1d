// Start-up reference points for the fixed cost of a run: the same tiny image
// decoded by a program that links only what it names.
//   bench_startup_core   OpenCV core and imgproc only (no image files);
//   bench_startup_codecs plus imgcodecs (decodes IN, as every run does).
#include <cstdio>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#ifdef STARTUP_CODECS
#include <opencv2/imgcodecs.hpp>
#endif

int main(int argc, char** argv) {
#ifdef STARTUP_CODECS
  if (argc < 2) return 2;
  const cv::Mat image = cv::imread(argv[1], cv::IMREAD_COLOR);
#else
  (void)argc;
  (void)argv;
  const cv::Mat image(16, 16, CV_8UC3, cv::Scalar(200, 200, 200));
#endif
  cv::Mat gray;
  cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  return gray.empty() ? 1 : 0;
}
