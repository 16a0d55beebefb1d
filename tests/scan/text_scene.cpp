/*
 * Paints a page whose correct upright form is known and turns it into a phone photo of that page.
 * The upright page is turned away by the scene's quarter turn, warped into the outline where the
 * clutter scene placed its sheet, then blurred and given seeded noise, so equal scenes give equal
 * pixels. The check for an upright page looks for the black square painted at the start, so the
 * square's place and size and the regions measured there must be changed together.
 */
#include "scan/text_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "frame/frame.h"

namespace rectilux::testing {
namespace {

double Distance(const cv::Point2d& a, const cv::Point2d& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

cv::Mat DrawUprightPage(bool landscape, bool words) {
  const cv::Size size = landscape ? cv::Size(1000, 720) : cv::Size(720, 1000);
  cv::Mat page(size, CV_8UC3, cv::Scalar(242, 244, 245));
  // The mark: a black square in the top-left corner.
  cv::rectangle(page, cv::Rect(30, 30, 70, 70), cv::Scalar(20, 20, 20), cv::FILLED);
  if (words) {
    static const std::vector<std::string> kLines = {"INVOICE",   "Total amount",   "Payment due",
                                                    "Thank you", "Account number", "Reference",
                                                    "Summary",   "Document"};
    // Portrait fits all eight lines, the last at y = 190 + 7 * 100 = 890. In landscape the eighth
    // would be at 190 + 7 * 72 = 694, past the limit of 680, so seven are drawn.
    const int step = landscape ? 72 : 100;
    int y = 190;
    for (const std::string& line : kLines) {
      if (y > size.height - 40) break;
      cv::putText(page, line, cv::Point(120, y), cv::FONT_HERSHEY_DUPLEX, 1.7,
                  cv::Scalar(25, 25, 25), 3, cv::LINE_AA);
      y += step;
    }
  }
  // A colour block, for the looks that keep colour.
  cv::rectangle(page, cv::Rect(size.width - 190, size.height / 2 - 40, 120, 80),
                cv::Scalar(40, 40, 200), cv::FILLED);
  return page;
}

TextPhoto DrawTextPhoto(const TextPhotoScene& scene) {
  ClutterScene base;
  base.kind = scene.clutter;
  base.size = scene.size;
  base.rng_state = scene.rng_state;
  ClutterPhoto photo = DrawClutterPhoto(base);
  const Corners& c = photo.corners;
  // The sheet lies as the clutter scene placed it; its content is the
  // upright page turned counter-clockwise by `turn`.
  const double width =
      (Distance(c[kTopLeft], c[kTopRight]) + Distance(c[kBottomLeft], c[kBottomRight])) / 2;
  const double height =
      (Distance(c[kTopLeft], c[kBottomLeft]) + Distance(c[kTopRight], c[kBottomRight])) / 2;
  // Opposite sides differ in length under perspective, so their averages decide the sheet's
  // orientation.
  const bool sheet_landscape = width > height;
  // Brings negative and large turns into 0 to 359: -90 becomes 270.
  const int turn = ((scene.turn % 360) + 360) % 360;
  // A quarter turn swaps the sides. For turn 90 on a landscape sheet the upright page must be
  // portrait, 720 x 1000, so that the turned content is 1000 x 720 and is not squashed by the
  // warp.
  const bool upright_landscape = (turn % 180 == 0) ? sheet_landscape : !sheet_landscape;
  const cv::Mat upright = DrawUprightPage(upright_landscape, scene.words);
  cv::Mat content;
  // The opposite of the turn that makes the page upright: 90 is drawn with 270, and 0 stays 0.
  frame::RotateImage(upright, content, (360 - turn) % 360);
  if (content.empty()) content = upright;

  // The order is top left, top right, bottom left, bottom right, matching Corners; each point
  // pairs with the one at the same index in `dst`.
  const std::vector<cv::Point2f> src = {{0, 0},
                                        {float(content.cols), 0},
                                        {0, float(content.rows)},
                                        {float(content.cols), float(content.rows)}};
  const std::vector<cv::Point2f> dst = {cv::Point2f(c[0]), cv::Point2f(c[1]), cv::Point2f(c[2]),
                                        cv::Point2f(c[3])};
  cv::Mat warped;
  cv::warpPerspective(content, warped, cv::getPerspectiveTransform(src, dst), photo.image.size(),
                      cv::INTER_AREA);
  cv::Mat mask = cv::Mat::zeros(photo.image.size(), CV_8U);
  // The last two corners are swapped to walk around the outline; in Corners order the polygon
  // would cross itself.
  const std::vector<cv::Point> poly = {cv::Point(c[0]), cv::Point(c[1]), cv::Point(c[3]),
                                       cv::Point(c[2])};
  cv::fillConvexPoly(mask, poly, 255, cv::LINE_8);
  // Drops the outermost pixel ring, where the warp may have blended the page with the black
  // outside it.
  cv::erode(mask, mask, cv::Mat(), cv::Point(-1, -1), 1);
  warped.copyTo(photo.image, mask);
  // Camera softness and sensor noise over the whole photo.
  cv::GaussianBlur(photo.image, photo.image, cv::Size(0, 0), 0.7);
  // Signed 16-bit values keep the negative noise; converting back to 8 bits clamps the sum to 0 to
  // 255.
  cv::Mat noise(photo.image.size(), CV_16SC3);
  cv::RNG rng(scene.rng_state * 31 + 3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 2);
  cv::Mat image16;
  photo.image.convertTo(image16, CV_16SC3);
  image16 += noise;
  image16.convertTo(photo.image, CV_8UC3);

  TextPhoto out;
  out.image = photo.image;
  out.corners = photo.corners;
  return out;
}

bool MarkIsTopLeft(const cv::Mat& page) {
  cv::Mat grey;
  if (page.channels() == 3) {
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
  } else {
    grey = page;
  }
  // Regions from 3 % to 16 % of each side in from each corner: the mark
  // lies there, and a sliver of the surface along the page's edges does not.
  const int x0 = grey.cols * 3 / 100, y0 = grey.rows * 3 / 100;
  // On a 720 x 1000 page each region is 93 x 130 pixels, starting 21 and 30 pixels in, which
  // contains the whole mark at 30 to 100. The minimum of 1 keeps regions of tiny images from being
  // empty.
  const int w = std::max(1, grey.cols * 13 / 100), h = std::max(1, grey.rows * 13 / 100);
  const std::array<cv::Rect, 4> corners = {cv::Rect(x0, y0, w, h),
                                           cv::Rect(grey.cols - x0 - w, y0, w, h),
                                           cv::Rect(x0, grey.rows - y0 - h, w, h),
                                           cv::Rect(grey.cols - x0 - w, grey.rows - y0 - h, w, h)};
  std::array<double, 4> mean{};
  for (int i = 0; i < 4; ++i) mean[i] = cv::mean(grey(corners[i]))[0];
  // The top left must be darker than the darkest other corner by more than 25 grey levels, so a
  // page without a mark gives false.
  return mean[0] + 25 < std::min({mean[1], mean[2], mean[3]});
}

}  // namespace rectilux::testing
