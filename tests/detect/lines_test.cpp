// Segment direction, horizontal/vertical classes, border fill-in and order.
#include <gtest/gtest.h>

#include <vector>

#include "detect/detect.h"

namespace rectilux::detect {
namespace {

TEST(SegmentAngle, DegreesInZeroTo360) {
  EXPECT_EQ(SegmentAngle({10, 50, 200, 50}), 0);
  EXPECT_EQ(SegmentAngle({200, 50, 10, 50}), 180);
  EXPECT_EQ(SegmentAngle({0, 0, 0, 10}), 90);
  EXPECT_EQ(SegmentAngle({0, 10, 0, 0}), 270);
  EXPECT_NEAR(SegmentAngle({0, 0, 10, -10}), 315, 1e-12);
}

TEST(ClassifySegment, WindowsAndExactStarts) {
  const auto H = LineClass::Horizontal, V = LineClass::Vertical, X = LineClass::Dropped;
  struct Case {
    cv::Vec4i segment;
    double theta, range;
    LineClass expected;
  };
  const Case cases[] = {
      {{10, 50, 200, 50}, 45, 90, H},  // direction 0
      {{200, 50, 10, 50}, 45, 90, H},  // 180: swapped end points
      {{0, 0, 10, 10}, 45, 90, V},     // exactly 45: start of a vertical window
      {{10, 0, 0, 10}, 45, 90, H},     // exactly 135: start of a horizontal window
      {{10, 10, 0, 0}, 45, 90, V},     // 225
      {{0, 10, 10, 0}, 45, 90, H},     // 315
      {{50, 0, 50, 100}, 45, 90, V},   // 90
      {{50, 100, 50, 0}, 45, 90, V},   // 270
      {{10, 50, 200, 50}, 0, 90, V},   // theta 0: direction 0 is vertical
      {{50, 0, 50, 100}, 0, 90, H},    // ... and direction 90 horizontal
      {{50, 100, 50, 0}, 0, 90, H},    // 270
      {{200, 50, 10, 50}, 0, 90, V},   // 180
      {{10, 50, 200, 50}, 45, 0, X},   // range 0 drops everything
      {{0, 0, 0, 10}, 45, 0, X},
      {{0, 0, 100, 20}, 80, 20, X},   // about 11 degrees: outside narrow windows
      {{0, 0, 100, 100}, 80, 20, X},  // 45
      {{0, 0, 2, 100}, 80, 20, V},    // about 89
      {{0, 0, 100, 2}, 80, 20, H},    // about 1 (window from -10)
      {{0, 0, 100, -2}, 80, 20, H},   // about 359 (window from 350)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifySegment(c.segment, c.theta, c.range), c.expected)
        << c.segment << " theta " << c.theta << " range " << c.range;
  }
  // theta 180, range 90: horizontal windows (90,180), (270,360); vertical
  // (180,270), (0,90). Direction 0 equals theta - 180 exactly: vertical.
  EXPECT_EQ(ClassifySegment({0, 0, 10, 0}, 180, 90), V);
  EXPECT_EQ(ClassifySegment({0, 0, 0, 10}, 180, 90), H);  // 90 = theta - 90
}

TEST(ClassifyLines, AppendsInOrderAndSortsByBothKeys) {
  const std::vector<cv::Vec4i> segments = {
      {0, 300, 500, 310}, {0, 100, 500, 90}, {400, 0, 410, 700}, {0, 100, 400, 90},
      {100, 0, 90, 700},  {0, 0, 5, 5},      {90, 0, 100, 500},  {0, 200, 500, 200}};
  const LineLists lists = ClassifyLines(segments, 45, 90, 1000, 750);
  const std::vector<cv::Vec4i> horizontal = {
      {0, 100, 400, 90}, {0, 100, 500, 90}, {0, 200, 500, 200}, {0, 300, 500, 310}};
  const std::vector<cv::Vec4i> vertical = {
      {0, 0, 5, 5}, {90, 0, 100, 500}, {100, 0, 90, 700}, {400, 0, 410, 700}};
  EXPECT_EQ(lists.horizontal, horizontal);
  EXPECT_EQ(lists.vertical, vertical);
}

TEST(ClassifyLines, BorderFillIn) {
  const int P = 1000, Hp = 750;
  const cv::Vec4i top(0, 0, P - 1, 0), bottom(0, Hp - 1, P - 1, Hp - 1);
  const cv::Vec4i left(0, 0, 0, Hp - 1), right(P - 1, 0, P - 1, Hp - 1);
  using Lines = std::vector<cv::Vec4i>;

  const LineLists none = ClassifyLines({}, 45, 90, P, Hp);
  EXPECT_EQ(none.horizontal, (Lines{top, bottom}));
  EXPECT_EQ(none.vertical, (Lines{left, right}));

  // One line in the lower half: the top border joins, sorted above it.
  const cv::Vec4i low(0, 500, 900, 520), high(0, 100, 900, 80);
  EXPECT_EQ(ClassifyLines({low}, 45, 90, P, Hp).horizontal, (Lines{top, low}));
  EXPECT_EQ(ClassifyLines({high}, 45, 90, P, Hp).horizontal, (Lines{high, bottom}));
  // y1 + y2 == Hp counts as the upper half: the bottom border is added.
  const cv::Vec4i middle(0, 375, 900, 375);
  EXPECT_EQ(ClassifyLines({middle}, 45, 90, P, Hp).horizontal, (Lines{middle, bottom}));

  const cv::Vec4i right_line(700, 0, 710, 700), left_line(100, 0, 90, 700);
  EXPECT_EQ(ClassifyLines({right_line}, 45, 90, P, Hp).vertical, (Lines{left, right_line}));
  EXPECT_EQ(ClassifyLines({left_line}, 45, 90, P, Hp).vertical, (Lines{left_line, right}));
  const cv::Vec4i centre(500, 0, 500, 700);  // x1 + x2 == P: the right border
  EXPECT_EQ(ClassifyLines({centre}, 45, 90, P, Hp).vertical, (Lines{centre, right}));

  // Range 0: every segment dropped, the borders only.
  const LineLists dropped = ClassifyLines({low, high, right_line}, 45, 0, P, Hp);
  EXPECT_EQ(dropped.horizontal, (Lines{top, bottom}));
  EXPECT_EQ(dropped.vertical, (Lines{left, right}));
}

}  // namespace
}  // namespace rectilux::detect
