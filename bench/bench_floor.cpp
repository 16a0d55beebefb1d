// The floor of a batch path as a program of its own, so that its wall time
// and peak memory compare with the program's under /usr/bin/time -v:
//
//   bench_floor a|b|c IN OUT
//
// a: decode and encode; b: detection, warp and JPEG; c: b plus auto
// contrast, sigmoid, Otsu threshold and PNG.
#include <cstdio>
#include <exception>
#include <string>

#include <opencv2/core/utils/logger.hpp>

#include "floor_paths.h"

int main(int argc, char** argv) {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  if (argc != 4 || std::string(argv[1]).size() != 1 ||
      std::string("abc").find(argv[1][0]) == std::string::npos) {
    std::fprintf(stderr, "usage: bench_floor a|b|c IN OUT\n");
    return 2;
  }
  try {
    rectilux::bench::FloorPath(argv[1][0], argv[2], argv[3], {});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_floor: %s\n", e.what());
    return 1;
  }
  return 0;
}
