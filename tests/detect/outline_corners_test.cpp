// Line crossings, outline positions, corner checks, scaling and -pos.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "common/failure.h"
#include "detect/detect.h"

namespace rectilux::detect {
namespace {

// Runs the call and passes only if it throws a Failure with the given text, stream and status 1.
// Callers give the text without its line end; the newline that Failure::text() carries is added
// here.
void ExpectFailure(const std::function<void()>& call, const std::string& text, Stream stream) {
  try {
    call();
    // Reached only when the call returned normally; without this line a check that had stopped
    // throwing would pass unnoticed.
    ADD_FAILURE() << "no failure, expected " << text;
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), text + "\n");
    EXPECT_EQ(f.stream(), stream);
    EXPECT_EQ(f.status(), 1);
  }
}

// Corners are compared index by index in the order top-left, top-right, bottom-left, bottom-right,
// so the same four points in another order fail.
void ExpectCorners(const Corners& actual, const Corners& expected, double tolerance = 1e-9) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << "corner " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << "corner " << i;
  }
}

TEST(LineIntersection, CrossingAndParallelFallback) {
  // The first line climbs 10 over 100 pixels, so at x = 50 it has reached y = 10 + 5 = 15.
  const cv::Point2d p = LineIntersection({0, 10, 100, 20}, {50, 0, 50, 100}, 1000);
  EXPECT_NEAR(p.x, 50, 1e-12);
  EXPECT_NEAR(p.y, 15, 1e-12);
  // Crossing outside both segments.
  const cv::Point2d q = LineIntersection({10, 10, 20, 10}, {100, 40, 100, 50}, 1000);
  EXPECT_NEAR(q.x, 100, 1e-12);
  EXPECT_NEAR(q.y, 10, 1e-12);
  // Parallel: 4d beyond the midpoint of the second end points, along the
  // ray from the midpoint of the first end points.
  const cv::Point2d far = LineIntersection({0, 0, 10, 0}, {0, 10, 10, 10}, 100);
  // The midpoints are (0, 5) and (10, 5), so the ray runs along +x at y = 5; with d = 100 the
  // point lies 400 past x = 10.
  EXPECT_NEAR(far.x, 10 + 400, 1e-9);
  EXPECT_NEAR(far.y, 5, 1e-9);
}

TEST(ExtendBeyond, DistanceAlongTheRay) {
  // The distance counts from the second point, not the first. The ray has length 5 and direction
  // (0.6, 0.8), so 10 more from (3, 4) gives (3 + 6, 4 + 8).
  const cv::Point2d p = ExtendBeyond({0, 0}, {3, 4}, 10);
  EXPECT_NEAR(p.x, 9, 1e-12);
  EXPECT_NEAR(p.y, 12, 1e-12);
}

TEST(ReachLength, AddsTheCorrectionFactors) {
  DetectionFrame frame;
  frame.P = 1000;
  frame.Hp = 750;
  frame.cx = 1;
  frame.cy = 1;
  // cx and cy are added to P and Hp, not multiplied: with both at 1 the sides are 1001 and 751,
  // where a product would leave 1000 and 750.
  EXPECT_DOUBLE_EQ(ReachLength(frame), std::sqrt(1001.0 * 1001 + 751.0 * 751));
}

// Line i lies at 100 * i, so a crossing's coordinates tell which two lines were chosen. The far
// ends 999 and 749 are the last pixels of a 1000 x 750 detection image.
LineLists Lists(int nH, int nV) {
  LineLists lines;
  for (int i = 0; i < nH; ++i) lines.horizontal.push_back({0, 100 * i, 999, 100 * i});
  for (int i = 0; i < nV; ++i) lines.vertical.push_back({100 * i, 0, 100 * i, 749});
  return lines;
}

Settings OutlineSettings(int t, int b, int l, int r) {
  Settings s;
  s.outline.given = true;
  s.outline.top = t;
  s.outline.bottom = b;
  s.outline.left = l;
  s.outline.right = r;
  return s;
}

TEST(OutlinePositions, IndicesAndRange) {
  const LineLists lines = Lists(4, 3);
  const OutlineIndices i = OutlinePositions(OutlineSettings(1, 2, -1, -3), lines);
  EXPECT_EQ(i.t, 0);
  EXPECT_EQ(i.b, 1);
  EXPECT_EQ(i.l, 2);
  EXPECT_EQ(i.r, 0);
  const std::string message = "Error: line position is out of range";
  // Each entry breaks one bound only: 5 and -5 against four horizontal lines, 4 and -4 against
  // three vertical ones.
  for (const Settings& s : {OutlineSettings(5, 1, 1, 1), OutlineSettings(1, 1, 1, 4),
                            OutlineSettings(-5, 1, 1, 1), OutlineSettings(1, 1, -4, 1)}) {
    ExpectFailure([&] { OutlinePositions(s, lines); }, message, Stream::Out);
  }
  // The largest magnitudes still allowed, in both signs.
  EXPECT_NO_THROW(OutlinePositions(OutlineSettings(4, -4, 3, -3), lines));
}

TEST(SameLineRule, MovesOneOfTwoIndicesNamingOneLine) {
  struct Case {
    int n;
    OutlineIndices in;
    int t, b;
  };
  const Case cases[] = {
      {2, {1, 0, 0, 0}, 0, 0},  // top 2 on nH 2: the top moves back up
      {3, {0, 2, 0, 0}, 0, 1},  // top 1 and bottom 3: the bottom moves down
      {3, {2, 0, 0, 0}, 1, 0},  // -1 as top (index nH - 1) and bottom 1: the top moves up
      {4, {2, 1, 0, 0}, 2, 0},  // same line in the middle: the bottom moves
      {4, {0, 0, 0, 0}, 0, 0},  // different lines: unchanged
  };
  for (const Case& c : cases) {
    // With two vertical lines and left and right both 0, that pair names different lines, so only
    // top and bottom are in play.
    const OutlineIndices out = SameLineRule(c.in, Lists(c.n, 2));
    EXPECT_EQ(out.t, c.t);
    EXPECT_EQ(out.b, c.b);
  }
  // The same for left and right.
  const OutlineIndices lr = SameLineRule({0, 0, 1, 0}, Lists(2, 2));
  // Left 1 and right 0 both name the second of two lines; the left moves, as the right is already
  // outermost.
  EXPECT_EQ(lr.l, 0);
  EXPECT_EQ(lr.r, 0);
  const OutlineIndices lr3 = SameLineRule({0, 0, 0, 2}, Lists(2, 3));
  EXPECT_EQ(lr3.l, 0);
  EXPECT_EQ(lr3.r, 1);
}

TEST(OutlineCorners, CrossingsOfTheChosenLines) {
  const LineLists lines = Lists(3, 4);
  // All-zero indices pick the outermost lines: y = 0 and 200, x = 0 and 300.
  ExpectCorners(OutlineCorners(lines, {}, 1000), {cv::Point2d(0, 0), cv::Point2d(300, 0),
                                                  cv::Point2d(0, 200), cv::Point2d(300, 200)});
  ExpectCorners(
      OutlineCorners(lines, {1, 0, 1, 1}, 1000),
      {cv::Point2d(100, 100), cv::Point2d(200, 100), cv::Point2d(100, 200), cv::Point2d(200, 200)});
  // Borders only: the corners of the detection image.
  const LineLists borders = ClassifyLines({}, 45, 90, 1000, 750);
  ExpectCorners(OutlineCorners(borders, {}, 1000), {cv::Point2d(0, 0), cv::Point2d(999, 0),
                                                    cv::Point2d(0, 749), cv::Point2d(999, 749)});
  EXPECT_EQ(OutlineCountsLine(lines), "OutlineTop-Bottom,3,OutlineLeft-Right,4");
}

DetectionFrame Frame(int P, int Hp, double s, double cx = 1, double cy = 1) {
  DetectionFrame frame;
  frame.P = P;
  frame.Hp = Hp;
  frame.s = s;
  frame.cx = cx;
  frame.cy = cy;
  return frame;
}

TEST(CheckCornerRange, BoundsAreInclusive) {
  const DetectionFrame frame = Frame(1000, 750, 4);
  // The allowed range reaches two image sizes past each side: x from -2P to 3P and y from -2Hp to
  // 3Hp. Each of the four limits is met exactly once here.
  Corners c = {cv::Point2d(-2000, -1500), cv::Point2d(3000, 0), cv::Point2d(0, 2250),
               cv::Point2d(10, 10)};
  EXPECT_NO_THROW(CheckCornerRange(c, frame));
  const std::string message = "Error: corner Point is out of range";
  // Four values lie half a pixel past one limit each. NaN compares false with everything, so a
  // test that only looked for values below or above the limits would let it through.
  for (const cv::Point2d& bad :
       {cv::Point2d(3000.5, 0), cv::Point2d(-2000.5, 0), cv::Point2d(0, 2250.5),
        cv::Point2d(0, -1500.5), cv::Point2d(std::nan(""), 0)}) {
    Corners d = c;
    // The other three corners stay valid, so only the replaced one can cause the failure.
    d[3] = bad;
    ExpectFailure([&] { CheckCornerRange(d, frame); }, message, Stream::Out);
  }
}

TEST(CheckConvexQuadrilateral, DiagonalsMustStrictlyCross) {
  const Corners square = {cv::Point2d(0, 0), cv::Point2d(10, 0), cv::Point2d(0, 10),
                          cv::Point2d(10, 10)};
  EXPECT_NO_THROW(CheckConvexQuadrilateral(square));
  const Corners skewed = {cv::Point2d(2, 1), cv::Point2d(90, 8), cv::Point2d(-5, 60),
                          cv::Point2d(80, 70)};
  EXPECT_NO_THROW(CheckConvexQuadrilateral(skewed));
  const std::string message = "Error: quadrilateral is not convex";
  // Swapping the bottom corners turns the diagonals into the two vertical sides, which are
  // parallel and never meet.
  const Corners crossed = {square[0], square[1], square[3], square[2]};
  const Corners collinear = {cv::Point2d(0, 0), cv::Point2d(5, 5), cv::Point2d(0, 10),
                             cv::Point2d(10, 10)};  // TL, TR and BR on one line
  // With top-left and top-right equal, the diagonals share an end point, which is a touch and not
  // a crossing.
  const Corners coinciding = {square[0], square[0], square[2], square[3]};
  // The bottom-right corner (3, 3) falls short of the other diagonal, x + y = 10, so the shape is
  // dented there.
  const Corners concave = {cv::Point2d(0, 0), cv::Point2d(10, 0), cv::Point2d(0, 10),
                           cv::Point2d(3, 3)};
  for (const Corners& c : {crossed, collinear, coinciding, concave})
    ExpectFailure([&] { CheckConvexQuadrilateral(c); }, message, Stream::Err);
}

TEST(ScaleToWorking, PixelCentresAndExactBorders) {
  const DetectionFrame frame = Frame(1000, 750, 4);
  const Corners border = {cv::Point2d(0, 0), cv::Point2d(999, 0), cv::Point2d(0, 749),
                          cv::Point2d(999, 749)};
  const Corners scaled = ScaleToWorking(border, frame, {4000, 3000});
  // Pixel centres alone would send 999 to 999.5 * 4 - 0.5 = 3997.5, short of the last pixel 3999;
  // border coordinates therefore map exactly to the working image's borders.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(scaled[i], ImageCorners(4000, 3000)[i]);
  const Corners inner = ScaleToWorking(
      {cv::Point2d(100, 100), cv::Point2d(-3, 0.5), cv::Point2d(999.5, 749), cv::Point2d(0, 748)},
      frame, {4000, 3000});
  // (100 + 0.5) * 4 - 0.5 = 401.5.
  EXPECT_EQ(inner[0], cv::Point2d(401.5, 401.5));
  EXPECT_EQ(inner[1], cv::Point2d(-10.5, 3.5));
  // The border rule works on each coordinate by itself: x = 999.5 is off the border and scales to
  // 3999.5, while y = 749 is on it and becomes 2999.
  EXPECT_EQ(inner[2], cv::Point2d(3999.5, 2999));
  EXPECT_EQ(inner[3], cv::Point2d(0, 2993.5));
  // A truncated processing height: cy * s = H / Hp.
  const DetectionFrame tall = Frame(1000, 333, 3, 1, (1001 / 3.0) / 333);
  const Corners t = ScaleToWorking(
      {cv::Point2d(0, 100), cv::Point2d(999, 332), cv::Point2d(0, 0), cv::Point2d(0, 0)}, tall,
      {3000, 1001});
  // The scale in y is 1001 / 333, a little over 3; using s alone would give 301 instead of about
  // 301.6.
  EXPECT_NEAR(t[0].y, 100.5 * 1001 / 333 - 0.5, 1e-9);
  EXPECT_EQ(t[1].y, 1000);
}

Settings PosSettings(int mode, std::array<double, 8> v, std::array<bool, 8> ratio) {
  Settings s;
  s.pos.given = true;
  s.pos.mode = mode;
  // Corner i takes entries 2i and 2i + 1 of both arrays, as x and then y.
  PosPoint* points[4] = {&s.pos.top_left, &s.pos.top_right, &s.pos.bottom_left,
                         &s.pos.bottom_right};
  for (int i = 0; i < 4; ++i) *points[i] = {v[2 * i], v[2 * i + 1], ratio[2 * i], ratio[2 * i + 1]};
  return s;
}

TEST(ApplyPos, OffsetsAndAbsoluteCorners) {
  // W - 1 = 1000 and H - 1 = 800, so a ratio of 0.01 is 10 pixels across and 8 down.
  const cv::Size size(1001, 801);
  const Corners detected = {cv::Point2d(50, 60), cv::Point2d(950, 55), cv::Point2d(40, 700),
                            cv::Point2d(960, 720)};
  const std::array<bool, 8> pixels{};
  const std::array<bool, 8> ratios = {true, true, true, true, true, true, true, true};
  // Mode 0: offsets; the top-left moves right, the top-right left.
  ExpectCorners(ApplyPos(detected, PosSettings(0, {10, 0, -10, 0, 0, 0, 0, 0}, pixels), size),
                {cv::Point2d(60, 60), cv::Point2d(940, 55), detected[2], detected[3]});
  // Mode 0 ratio offsets scale by W - 1 and H - 1.
  ExpectCorners(ApplyPos(detected, PosSettings(0, {0.01, 0.01, 0, 0, 0, 0, 0, 0}, ratios), size),
                {cv::Point2d(60, 68), detected[1], detected[2], detected[3]});
  // Mode 1 with ratios, and a pixel value mixed in.
  ExpectCorners(
      ApplyPos(detected, PosSettings(1, {0.1, 0.1, 0.9, 0.1, 0.1, 0.9, 0.9, 0.9}, ratios), size),
      {cv::Point2d(100, 80), cv::Point2d(900, 80), cv::Point2d(100, 720), cv::Point2d(900, 720)});
  std::array<bool, 8> mixed = ratios;
  // Only the top-left x becomes a pixel value; 100 equals the ratio 0.1 of 1000, so the expected
  // corners stay the same.
  mixed[0] = false;
  ExpectCorners(
      ApplyPos(detected, PosSettings(1, {100, 0.1, 0.9, 0.1, 0.1, 0.9, 0.9, 0.9}, mixed), size),
      {cv::Point2d(100, 80), cv::Point2d(900, 80), cv::Point2d(100, 720), cv::Point2d(900, 720)});
  // Mode 1 alone: the defaults are the working-image corners.
  ExpectCorners(ApplyPos(detected, PosSettings(1, {0, 0, 1.0, 0, 0, 1.0, 1.0, 1.0}, ratios), size),
                ImageCorners(1001, 801));
}

TEST(PosEchoLine, TruncatesTowardZero) {
  const Corners c = {cv::Point2d(0.9, -0.9), cv::Point2d(999.99, -10.5), cv::Point2d(3, 4),
                     cv::Point2d(1e10 + 0.7, 7)};
  // -0.9 prints as 0 without a sign and -10.5 as -10, where rounding down would give -1 and -11.
  // The value above 1e10 does not fit 32 bits, so the conversion needs a wider integer.
  EXPECT_EQ(PosEchoLine(c),
            "PosTopLeft,0,0,PosTopRight,999,-10,PosBottomLeft,3,4,"
            "PosBottomRight,10000000000,7");
}

}  // namespace
}  // namespace rectilux::detect
