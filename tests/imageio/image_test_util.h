// Shared helpers of the image-file tests.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "common/failure.h"

namespace rectilux::testing {

// A small BGR image in which every pixel differs from its neighbours.
inline cv::Mat Pattern(int width = 8, int height = 6) {
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uchar>(10 + 29 * x), static_cast<uchar>(7 + 41 * y),
                    static_cast<uchar>((x * 53 + y * 97) % 256));
    }
  }
  return image;
}

// Largest absolute difference between two images of the same size and type.
inline double MaxDifference(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return 1e9;
  return cv::norm(a, b, cv::NORM_INF);
}

// Runs `action` and returns the Failure it throws; fails the test if none.
template <typename Action>
Failure CatchFailure(Action&& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no Failure thrown";
  return Failure("", Stream::Out, 0);
}

}  // namespace rectilux::testing
