// Synthetic page photographs: the sheet is drawn once at a modest size and
// warped a single time into the full photo (premultiplied with its coverage,
// so the page border is anti-aliased), then lit and given noise in one pass.
#include "support/synth_page.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace rectilux::testing {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kSheetLongSide = 1400;  // pixels of the drawn sheet

// The sheet itself: paper, ruled lines, a margin rule, a heading and rows of
// word-like dark strokes, all kept inside a blank border.
cv::Mat DrawSheet(bool landscape, cv::RNG& rng) {
  const double aspect = landscape ? std::sqrt(2.0) : 1 / std::sqrt(2.0);
  const int th = landscape ? static_cast<int>(kSheetLongSide / aspect) : kSheetLongSide;
  const int tw = landscape ? kSheetLongSide : static_cast<int>(kSheetLongSide * aspect);
  cv::Mat sheet(th, tw, CV_8UC3, cv::Scalar(236, 240, 242));
  const int border_x = tw * 8 / 100;
  const int border_y = th * 7 / 100;
  const int pitch = std::max(12, th / 36);
  const cv::Scalar ink(45, 40, 38);
  // Ruled lines and a red margin rule.
  for (int y = border_y + pitch; y < th - border_y; y += pitch)
    cv::line(sheet, {border_x, y}, {tw - border_x, y}, cv::Scalar(225, 200, 180), 1, cv::LINE_AA);
  cv::line(sheet, {border_x + pitch, border_y}, {border_x + pitch, th - border_y},
           cv::Scalar(170, 170, 235), 1, cv::LINE_AA);
  // Heading: a few thick words.
  int x = border_x + 2 * pitch;
  for (int w = 0; w < 3; ++w) {
    const int len = rng.uniform(pitch * 2, pitch * 5);
    cv::line(sheet, {x, border_y + pitch / 2}, {x + len, border_y + pitch / 2}, ink,
             std::max(3, pitch / 4), cv::LINE_AA);
    x += len + pitch;
  }
  // Body text: strokes sitting on the ruled lines, words of varied length.
  for (int y = border_y + 2 * pitch; y < th - border_y; y += pitch) {
    int wx = border_x + pitch + pitch / 3;
    const int line_end = tw - border_x - rng.uniform(0, tw / 4);
    while (wx < line_end) {
      const int len = rng.uniform(pitch / 2, pitch * 3);
      const int end = std::min(wx + len, line_end);
      for (int cx = wx; cx < end; cx += std::max(3, pitch / 5)) {
        const int h = rng.uniform(pitch / 4, pitch / 2);
        cv::line(sheet, {cx, y - 2}, {cx + pitch / 8, y - h}, ink, 2, cv::LINE_AA);
      }
      wx = end + rng.uniform(pitch / 3, pitch);
    }
  }
  return sheet;
}

cv::Point2d Crossing(cv::Point2d p, double p_degrees, cv::Point2d q, double q_degrees) {
  const cv::Point2d u(std::cos(p_degrees * kPi / 180), std::sin(p_degrees * kPi / 180));
  const cv::Point2d v(std::cos(q_degrees * kPi / 180), std::sin(q_degrees * kPi / 180));
  // p + t u = q + k v, solved for t.
  const double t = ((q - p).x * v.y - (q - p).y * v.x) / (u.x * v.y - u.y * v.x);
  return p + u * t;
}

Corners PlaceCorners(const PageScene& scene, double aspect) {
  // Unit-height sheet centred on the origin; four edge lines through the
  // middles of its sides, tilted; their crossings turned, scaled and placed.
  const cv::Point2d top(0, -0.5), bottom(0, 0.5), left(-aspect / 2, 0), right(aspect / 2, 0);
  std::array<cv::Point2d, 4> p = {
      Crossing(top, scene.top_tilt, left, 90 + scene.left_tilt),
      Crossing(top, scene.top_tilt, right, 90 + scene.right_tilt),
      Crossing(bottom, scene.bottom_tilt, left, 90 + scene.left_tilt),
      Crossing(bottom, scene.bottom_tilt, right, 90 + scene.right_tilt)};
  const double a = scene.rotation * kPi / 180;
  double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
  for (auto& q : p) {
    q = {q.x * std::cos(a) - q.y * std::sin(a), q.x * std::sin(a) + q.y * std::cos(a)};
    min_x = std::min(min_x, q.x);
    max_x = std::max(max_x, q.x);
    min_y = std::min(min_y, q.y);
    max_y = std::max(max_y, q.y);
  }
  const double W = scene.image_size.width;
  const double H = scene.image_size.height;
  const double scale = std::min(scene.fill * W / (max_x - min_x), scene.fill * H / (max_y - min_y));
  const double room_x = (W - scale * (max_x - min_x)) / 2;
  const double room_y = (H - scale * (max_y - min_y)) / 2;
  const cv::Point2d centre(W / 2 + scene.shift.x * room_x * 0.8 - scale * (min_x + max_x) / 2,
                           H / 2 + scene.shift.y * room_y * 0.8 - scale * (min_y + max_y) / 2);
  Corners corners;
  for (int i = 0; i < 4; ++i) corners[i] = centre + p[i] * scale;
  return corners;
}

// Low-resolution backdrop, enlarged smoothly to the photo size.
cv::Mat DrawBackdrop(const PageScene& scene, cv::RNG& rng) {
  cv::Mat small(24, 32, CV_8UC3);
  cv::Vec3d near, far;
  switch (scene.backdrop) {
    case Backdrop::Plain:
      near = far = cv::Vec3d(92, 104, 118);
      break;
    case Backdrop::Gradient:
      near = cv::Vec3d(55, 62, 72);
      far = cv::Vec3d(125, 130, 138);
      break;
    case Backdrop::Dark:
      near = far = cv::Vec3d(34, 36, 40);
      break;
  }
  const double dir = rng.uniform(0.0, 2 * kPi);
  for (int y = 0; y < small.rows; ++y)
    for (int x = 0; x < small.cols; ++x) {
      const double u = ((x - 15.5) * std::cos(dir) + (y - 11.5) * std::sin(dir)) / 40 + 0.5;
      const double t = std::clamp(u, 0.0, 1.0);
      const double mottle = rng.uniform(-3.0, 3.0);
      for (int c = 0; c < 3; ++c)
        small.at<cv::Vec3b>(y, x)[c] =
            cv::saturate_cast<uchar>(near[c] + (far[c] - near[c]) * t + mottle);
    }
  cv::Mat big;
  cv::resize(small, big, scene.image_size, 0, 0, cv::INTER_LINEAR);
  return big;
}

// Brightness map, 255 = full light, falling off away from a light spot.
cv::Mat DrawLighting(const PageScene& scene, cv::RNG& rng) {
  cv::Mat small(24, 32, CV_8UC1);
  const cv::Point2d spot(rng.uniform(8.0, 24.0), rng.uniform(6.0, 18.0));
  const double reach = std::hypot(32.0, 24.0);
  for (int y = 0; y < small.rows; ++y)
    for (int x = 0; x < small.cols; ++x) {
      const double r = std::hypot(x - spot.x, y - spot.y) / reach;
      small.at<uchar>(y, x) = cv::saturate_cast<uchar>(255 * (1 - scene.falloff * r * r * 1.6));
    }
  cv::Mat big;
  cv::resize(small, big, scene.image_size, 0, 0, cv::INTER_LINEAR);
  return big;
}

}  // namespace

double MeanEdgeAspect(const Corners& c) {
  const double top = cv::norm(c[kTopRight] - c[kTopLeft]);
  const double bottom = cv::norm(c[kBottomRight] - c[kBottomLeft]);
  const double left = cv::norm(c[kBottomLeft] - c[kTopLeft]);
  const double right = cv::norm(c[kBottomRight] - c[kTopRight]);
  return (top + bottom) / (left + right);
}

PagePhoto DrawPagePhoto(const PageScene& scene) {
  cv::RNG rng(scene.rng_state);
  PagePhoto photo;
  photo.page_aspect = scene.landscape ? std::sqrt(2.0) : 1 / std::sqrt(2.0);

  const cv::Mat sheet = DrawSheet(scene.landscape, rng);
  photo.corners = PlaceCorners(scene, photo.page_aspect);

  // The sheet's outer boundary (half a pixel outside its corner pixels) goes
  // onto the true corners.
  const float tw = static_cast<float>(sheet.cols), th = static_cast<float>(sheet.rows);
  const cv::Point2f from[4] = {
      {-0.5f, -0.5f}, {tw - 0.5f, -0.5f}, {-0.5f, th - 0.5f}, {tw - 0.5f, th - 0.5f}};
  cv::Point2f to[4];
  for (int i = 0; i < 4; ++i) to[i] = cv::Point2f(photo.corners[i]);
  const cv::Mat homography = cv::getPerspectiveTransform(from, to);

  // Sheet with full coverage in a fourth channel; outside it everything is 0,
  // so the warped colour is premultiplied by the coverage. Only the page's
  // bounding box is warped.
  cv::Mat sheet4;
  cv::cvtColor(sheet, sheet4, cv::COLOR_BGR2BGRA);
  std::vector<cv::Point2f> quad(to, to + 4);
  const cv::Rect box = (cv::boundingRect(quad) + cv::Size(2, 2) - cv::Point(1, 1)) &
                       cv::Rect(cv::Point(0, 0), scene.image_size);
  const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
  cv::Mat page;
  cv::warpPerspective(sheet4, page, shift * homography, box.size(), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar::all(0));

  const cv::Mat backdrop = DrawBackdrop(scene, rng);
  const cv::Mat light = DrawLighting(scene, rng);

  // Gaussian noise table (in gray levels x 65025) walked by a fixed xorshift
  // sequence, three 10-bit indices per pixel.
  std::vector<int> noise(1024);
  for (int& n : noise) n = cvRound(rng.gaussian(scene.noise_sigma) * 65025);
  uint32_t state = scene.rng_state * 2654435761u + 1;
  const cv::Vec4b clear(0, 0, 0, 0);

  photo.image.create(scene.image_size, CV_8UC3);
  for (int y = 0; y < photo.image.rows; ++y) {
    const bool page_row = y >= box.y && y < box.y + box.height;
    const cv::Vec4b* p = page_row ? page.ptr<cv::Vec4b>(y - box.y) : nullptr;
    const cv::Vec3b* b = backdrop.ptr<cv::Vec3b>(y);
    const uchar* l = light.ptr<uchar>(y);
    cv::Vec3b* out = photo.image.ptr<cv::Vec3b>(y);
    for (int x = 0; x < photo.image.cols; ++x) {
      const cv::Vec4b& q = (p && x >= box.x && x < box.x + box.width) ? p[x - box.x] : clear;
      const int open = 255 - q[3];
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      for (int c = 0; c < 3; ++c) {
        const int lit = q[c] * 255 + b[x][c] * open;  // value x 255
        const int v = (lit * l[x] + noise[(state >> (10 * c)) & 1023] + 32512) / 65025;
        out[x][c] = cv::saturate_cast<uchar>(v);
      }
    }
  }
  return photo;
}

}  // namespace rectilux::testing
