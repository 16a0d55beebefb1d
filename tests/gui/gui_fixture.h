// The shared fixture of the real-window tests: one private Xvfb display per
// test suite (the suite is skipped when the X tools are missing), a
// temporary folder per test, and window snapshots.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/fixtures.h"
#include "support/xvfb.h"

namespace rectilux::testing {

inline const char* const kImageTitle = "Press any key - Rectilux";
inline const char* const kParamTitle = "Set parameters - Rectilux";

class XvfbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    missing_ = XvfbDisplay::MissingTools();
    if (!missing_.empty()) return;
    display_ = std::make_unique<XvfbDisplay>();
    if (!display_->Start()) {
      missing_ = "Xvfb did not start: " + display_->error();
      display_.reset();
    }
  }
  static void TearDownTestSuite() { display_.reset(); }

  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "needs " << missing_;
  }

  const XvfbDisplay& X() const { return *display_; }

  // Snapshot of one window's content (empty when it cannot be taken).
  cv::Mat WindowShot(unsigned long window) {
    const std::string path = dir_ / ("shot" + std::to_string(shots_++) + ".png");
    if (X().Tool("import", {"-window", std::to_string(window), path}, 30).status != 0)
      return cv::Mat();
    return cv::imread(path, cv::IMREAD_COLOR);
  }

  // Waits until the window shows content other than `before`.
  bool WaitForRedraw(unsigned long window, const cv::Mat& before, double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      const cv::Mat now = WindowShot(window);
      if (!now.empty() && (now.size() != before.size() || cv::norm(now, before, cv::NORM_INF) > 0))
        return true;
    }
    return false;
  }

  inline static std::string missing_;
  inline static std::unique_ptr<XvfbDisplay> display_;
  TempDir dir_;
  int shots_ = 0;
};

}  // namespace rectilux::testing
