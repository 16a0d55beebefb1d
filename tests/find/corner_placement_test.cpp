// The final placement of the found page's corners: generated pages with
// known corners, started a few pixels off, on plain and shadowed surfaces,
// with a finger over a side, a bent corner and a side along the frame edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "clutter_scene.h"
#include "find/finder_internal.h"
#include "find/page_finder.h"

namespace rectilux::find {
namespace {

using detail::PlaceCorners;
using detail::Quad;

// A generated photo drawn four times larger and reduced by area means, so
// that every edge pixel takes the share of the page it covers (anti-aliased
// drawing at the final size puts edges half a pixel out), then slightly
// blurred as a camera would. Coordinates are those of the final photo, with
// pixel centres at whole numbers.
class Canvas {
 public:
  Canvas(cv::Size size, const cv::Scalar& surface)
      : size_(size), big_(size * kScale, CV_8UC3, surface) {}

  void Fill(const std::vector<cv::Point2d>& poly, const cv::Scalar& colour) {
    std::vector<cv::Point> fixed;
    for (const cv::Point2d& p : poly) fixed.push_back(Big(p));
    cv::fillPoly(big_, std::vector<std::vector<cv::Point>>{fixed}, colour, cv::LINE_8, kShift);
  }
  void Ellipse(const cv::Point2d& centre, cv::Size axes, double angle, const cv::Scalar& colour) {
    cv::ellipse(big_, Big(centre), axes * (kScale << kShift), angle, 0, 360, colour, cv::FILLED,
                cv::LINE_8, kShift);
  }
  cv::Mat Photo() const {
    cv::Mat out;
    cv::resize(big_, out, size_, 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(out, out, cv::Size(0, 0), 1.2);
    return out;
  }

 private:
  static constexpr int kScale = 4, kShift = 4;
  static cv::Point Big(const cv::Point2d& p) {
    const double centre = (kScale - 1) / 2.0;  // a pixel's centre in the big image
    return cv::Point(static_cast<int>(std::lround((p.x * kScale + centre) * (1 << kShift))),
                     static_cast<int>(std::lround((p.y * kScale + centre) * (1 << kShift))));
  }
  cv::Size size_;
  cv::Mat big_;
};

const cv::Size kSize(900, 700);
const cv::Scalar kPaper(225, 228, 230), kWood(60, 100, 150);

const Quad kPage = {cv::Point2d(212.3, 118.6), cv::Point2d(781.4, 141.2), cv::Point2d(760.8, 612.7),
                    cv::Point2d(231.9, 590.4)};

// The page's corners moved a few pixels each, as the hypothesis image
// leaves them.
Quad Nudged(const Quad& q) {
  const cv::Point2d moves[4] = {{3.2, -2.5}, {-2.8, -3.1}, {3.6, 2.2}, {-3.0, 2.9}};
  Quad out = q;
  for (int i = 0; i < 4; ++i) out[i] += moves[i];
  return out;
}

double WorstError(const Quad& found, const Quad& truth) {
  double worst = 0;
  for (int i = 0; i < 4; ++i) worst = std::max(worst, cv::norm(found[i] - truth[i]));
  return worst;
}

struct SurfaceCase {
  std::string name;
  cv::Scalar paper, surface;
};

class PlacesCorners : public ::testing::TestWithParam<SurfaceCase> {};

// On either polarity of the step and on a coloured surface the nudged
// corners return to the page's corners.
TEST_P(PlacesCorners, OnTheEdgesOfThePage) {
  const SurfaceCase& c = GetParam();
  Canvas canvas(kSize, c.surface);
  canvas.Fill({kPage.begin(), kPage.end()}, c.paper);
  const cv::Mat img = canvas.Photo();
  const Quad start = Nudged(kPage);
  ASSERT_GT(WorstError(start, kPage), 3.5);
  EXPECT_LT(WorstError(PlaceCorners(start, img, FinderParams{}), kPage), 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, PlacesCorners,
    ::testing::Values(SurfaceCase{"white_on_wood", kPaper, kWood},
                      SurfaceCase{"white_on_pink", {230, 232, 235}, {160, 165, 225}},
                      SurfaceCase{"grey_on_white", {150, 150, 150}, {235, 235, 235}}),
    [](const ::testing::TestParamInfo<SurfaceCase>& info) { return info.param.name; });

// A cast shadow along the outside of one side: the side goes to the
// paper's edge, not to the shadow's outer edge.
TEST(PlaceCorners, TakesThePaperEdgeRatherThanTheShadowBesideIt) {
  Canvas canvas(kSize, {90, 130, 170});
  canvas.Fill({kPage.begin(), kPage.end()}, kPaper);
  // Shadow band 6 pixels wide outside the right side (corners 1 and 2).
  const cv::Point2d d = kPage[2] - kPage[1];
  const cv::Point2d out = cv::Point2d(-d.y, d.x) * (-1.0 / cv::norm(d));
  const std::vector<cv::Point2d> band = {kPage[1], kPage[1] + out * 6.0, kPage[2] + out * 6.0,
                                         kPage[2]};
  canvas.Fill(band, {35, 45, 60});
  const cv::Mat img = canvas.Photo();
  Quad start = Nudged(kPage);
  start[1] += out * 4.0, start[2] += out * 4.0;  // started on the shadow
  EXPECT_LT(WorstError(PlaceCorners(start, img, FinderParams{}), kPage), 0.6);
}

// A finger over the middle of a side: the side's fit leaves it out.
TEST(PlaceCorners, LeavesAFingerOverASideOut) {
  Canvas canvas(kSize, kWood);
  canvas.Fill({kPage.begin(), kPage.end()}, kPaper);
  // A fingertip lying along the top side near its right end, reaching 9
  // pixels into the page.
  const cv::Point2d d = kPage[1] - kPage[0];
  canvas.Ellipse(kPage[0] + d * 0.88, {25, 9}, std::atan2(d.y, d.x) * 180 / CV_PI, {120, 150, 215});
  const cv::Mat img = canvas.Photo();
  EXPECT_LT(WorstError(PlaceCorners(Nudged(kPage), img, FinderParams{}), kPage), 0.6);
}

// A corner bent up a little: the last stretch of both its sides turns
// inwards. The corner is placed at its tip, where the crossing of lines
// through the whole sides misses it.
TEST(PlaceCorners, FollowsABentCornerToItsTip) {
  const cv::Point2d tl = kPage[0], tr = kPage[1], bl = kPage[3];
  // The sides run straight to 85 % of the way towards the top left corner,
  // then bend 4 degrees inwards to the tip.
  const cv::Point2d top_knee = tr + (tl - tr) * 0.85, left_knee = bl + (tl - bl) * 0.85;
  auto bend = [](const cv::Point2d& from, const cv::Point2d& knee, double deg) {
    const cv::Point2d d = knee - from;
    const double a = deg * CV_PI / 180, len = cv::norm(d) * 0.15 / 0.85;
    const cv::Point2d u = d * (1 / cv::norm(d));
    return knee + cv::Point2d(u.x * std::cos(a) - u.y * std::sin(a),
                              u.x * std::sin(a) + u.y * std::cos(a)) *
                      len;
  };
  // The tip from the top side bent clockwise (down, into the page) ...
  const cv::Point2d tip = bend(tr, top_knee, -4.0);
  // ... and the left side's last stretch aimed at the same tip.
  const std::vector<cv::Point2d> outline = {tip, top_knee, tr, kPage[2], bl, left_knee};
  Canvas canvas(kSize, kWood);
  canvas.Fill(outline, kPaper);
  const cv::Mat img = canvas.Photo();
  Quad truth = kPage;
  truth[0] = tip;
  ASSERT_GT(cv::norm(tip - tl), 4.0);  // the crossing of the straight sides is far off
  const Quad placed = PlaceCorners(Nudged(kPage), img, FinderParams{});
  EXPECT_LT(cv::norm(placed[0] - tip), 1.5);
  EXPECT_LT(WorstError(placed, truth), 1.5);
}

// Nothing to measure: a flat image leaves the quad as it was, and so does
// a side along the frame edge (a page cut by the frame), whose corners
// stay on that side's line.
TEST(PlaceCorners, KeepsWhatItCannotMeasure) {
  const cv::Mat flat(kSize, CV_8UC3, cv::Scalar(128, 128, 128));
  const Quad start = Nudged(kPage);
  const Quad same = PlaceCorners(start, flat, FinderParams{});
  for (int i = 0; i < 4; ++i) EXPECT_LT(cv::norm(same[i] - start[i]), 1e-9);

  // Page running out of the left edge: its left side lies on the frame.
  const Quad cut = {cv::Point2d(0, 118.6), cv::Point2d(781.4, 141.2), cv::Point2d(760.8, 612.7),
                    cv::Point2d(0, 590.4)};
  Canvas canvas(kSize, kWood);
  canvas.Fill({cut.begin(), cut.end()}, kPaper);
  const cv::Mat img = canvas.Photo();
  Quad nudged = Nudged(cut);
  nudged[0].x = 0, nudged[3].x = 0;
  const Quad placed = PlaceCorners(nudged, img, FinderParams{});
  EXPECT_NEAR(placed[0].x, 0.0, 1e-9);
  EXPECT_NEAR(placed[3].x, 0.0, 1e-9);
  EXPECT_LT(cv::norm(placed[1] - cut[1]), 0.5);
  EXPECT_LT(cv::norm(placed[2] - cut[2]), 0.5);
}

// The whole finder on generated photos of a page on plain and cluttered
// surfaces: every corner within 0.25 % of the diagonal.
TEST(FindPage, PlacesTheCornersPrecisely) {
  for (testing::Clutter kind : {testing::Clutter::Plain, testing::Clutter::Wood,
                                testing::Clutter::Shadow, testing::Clutter::Hand}) {
    for (unsigned state : {2u, 3u}) {
      const cv::Size size = state % 2 ? cv::Size(960, 720) : cv::Size(720, 960);
      const testing::ClutterPhoto photo = testing::DrawClutterPhoto({kind, size, state});
      const std::optional<Corners> page = FindPage(photo.image);
      ASSERT_TRUE(page.has_value()) << testing::ClutterName(kind) << ' ' << state;
      const double tol = 0.0025 * std::hypot(size.width, size.height);
      for (int i = 0; i < 4; ++i) {
        EXPECT_LT(cv::norm((*page)[i] - photo.corners[i]), tol)
            << testing::ClutterName(kind) << ' ' << state << " corner " << i;
      }
    }
  }
}

}  // namespace
}  // namespace rectilux::find
