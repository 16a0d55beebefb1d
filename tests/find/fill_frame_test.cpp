// A page photographed so close that it fills the photo: the answer is the
// whole photo, not a box, a code or a block of print on the page; and a
// page on a table of its own white is still found by its own outline.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "clutter_scene.h"
#include "find/page_finder.h"

namespace rectilux::find {
namespace {

using testing::Clutter;
using testing::ClutterPhoto;
using testing::DrawClutterPhoto;
using testing::JaccardIndex;

// What a close-up shows printed on the page, besides lines of text.
enum class CloseUp { Box, Code, Heading, LoneCode };

// Lines of dark dashes (words) from y0 to y1 between x0 and x1.
void Text(cv::Mat& img, cv::RNG& rng, int x0, int x1, int y0, int y1, int pitch) {
  for (int y = y0; y + 6 <= y1; y += pitch) {
    for (int x = x0; x < x1 - 20;) {
      const int len = rng.uniform(18, 70);
      cv::rectangle(img, cv::Rect(x, y, std::min(len, x1 - x), 6), cv::Scalar(50, 45, 45),
                    cv::FILLED, cv::LINE_AA);
      x += len + rng.uniform(10, 18);
    }
  }
}

// A square code of n x n dark or light cells of `cell` pixels from (x0,
// y0), its first two rows and columns dark.
void Code(cv::Mat& img, cv::RNG& rng, int x0, int y0, int n, int cell) {
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      if (rng.uniform(0, 2) || i < 2 || k < 2)
        cv::rectangle(img, cv::Rect(x0 + cell * k, y0 + cell * i, cell, cell),
                      cv::Scalar(20, 20, 20), cv::FILLED);
    }
  }
}

// A 960 x 720 photo that is all page: off-white paper lit a little
// unevenly, with print on it.
cv::Mat DrawCloseUp(CloseUp kind, unsigned state) {
  cv::RNG rng(state);
  cv::Mat img(720, 960, CV_8UC3);
  for (int y = 0; y < img.rows; ++y) {
    for (int x = 0; x < img.cols; ++x) {
      const double light = 0.93 + 0.06 * (x + 0.5 * y) / 1320.0;
      img.at<cv::Vec3b>(y, x) =
          cv::Vec3b(cv::saturate_cast<uchar>(238 * light), cv::saturate_cast<uchar>(240 * light),
                    cv::saturate_cast<uchar>(243 * light));
    }
  }
  switch (kind) {
    case CloseUp::Box:
      // A few lines at the top, and a ruled box with text in it.
      Text(img, rng, 60, 860, 50, 200, 30);
      cv::rectangle(img, cv::Rect(360, 300, 520, 330), cv::Scalar(40, 40, 40), 3, cv::LINE_AA);
      Text(img, rng, 400, 840, 340, 600, 40);
      break;
    case CloseUp::Code:
      // A block of dark cells, text above and below it.
      Text(img, rng, 60, 900, 40, 200, 28);
      Code(img, rng, 380, 250, 12, 18);
      Text(img, rng, 60, 900, 520, 690, 28);
      break;
    case CloseUp::LoneCode:
      // A code with a single short line under it, and bare paper round
      // them to the frame, as on a receipt scanned again.
      Code(img, rng, 380, 240, 29, 6);
      Text(img, rng, 360, 600, 440, 450, 28);
      break;
    case CloseUp::Heading:
      // A dark heading bar, a column of text and a shorter one beside it.
      cv::rectangle(img, cv::Rect(60, 40, 840, 70), cv::Scalar(60, 50, 40), cv::FILLED);
      Text(img, rng, 80, 460, 170, 670, 26);
      Text(img, rng, 520, 890, 170, 420, 26);
      break;
  }
  cv::Mat noise(img.size(), CV_16SC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 3);
  cv::Mat out;
  img.convertTo(out, CV_16SC3);
  out += noise;
  out.convertTo(img, CV_8UC3);
  cv::GaussianBlur(img, img, cv::Size(0, 0), 0.8);
  return img;
}

Corners WholePhoto(const cv::Mat& img) {
  const double x1 = img.cols - 1.0, y1 = img.rows - 1.0;
  return {cv::Point2d(0, 0), cv::Point2d(x1, 0), cv::Point2d(0, y1), cv::Point2d(x1, y1)};
}

TEST(FillFrame, APagePhotographedCloseUpIsTheWholePhoto) {
  FinderParams without;
  without.fill_ring = 0;
  for (CloseUp kind : {CloseUp::Box, CloseUp::Code, CloseUp::Heading, CloseUp::LoneCode}) {
    for (unsigned state : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "kind " << int(kind) << " state " << state);
      const cv::Mat img = DrawCloseUp(kind, state);
      const std::optional<FoundPage> found = FindPageWithConfidence(img);
      ASSERT_TRUE(found.has_value());
      EXPECT_GE(JaccardIndex(found->corners, WholePhoto(img)), 0.99);
      // The whole photo stands on the paper reaching the frame, not on an
      // outline: it is found, with a modest confidence.
      EXPECT_GT(found->confidence, 0.0);
      EXPECT_LE(found->confidence, FinderParams{}.fill_confidence);
      // Without the rule, something printed on the page is taken instead.
      const std::optional<Corners> inner = FindPage(img, without);
      if (inner) {
        EXPECT_LT(JaccardIndex(*inner, WholePhoto(img)), 0.8);
      }
    }
  }
}

// White receipts on white or cream tables and white pages on white
// surfaces: paper of the page's colour reaches the frame all round, but no
// print lies away from the page, so the page keeps its own outline.
TEST(FillFrame, APageOnATableOfItsOwnWhiteKeepsItsOutline) {
  for (Clutter kind : {Clutter::Receipt, Clutter::WhiteOnWhite}) {
    for (unsigned state : {1u, 5u, 9u}) {
      SCOPED_TRACE(::testing::Message() << testing::ClutterName(kind) << " " << state);
      const cv::Size size = state % 2 ? cv::Size(960, 720) : cv::Size(720, 960);
      const ClutterPhoto photo = DrawClutterPhoto({kind, size, state});
      const std::optional<Corners> page = FindPage(photo.image);
      ASSERT_TRUE(page.has_value());
      EXPECT_GE(JaccardIndex(*page, photo.corners), 0.85);
    }
  }
}

// A printed page on a purple table running out of the photo at the top,
// with a second printed sheet of greyer paper beside and below it running
// out of the photo too: the page's left side crosses the frame with the
// table beyond, and the frame cut by it holds print beyond the page. The
// page keeps its own outline: its side below has the table beyond it.
TEST(FillFrame, APageBesideASecondSheetKeepsItsOutline) {
  cv::Mat img(720, 960, CV_8UC3);
  for (int y = 0; y < img.rows; ++y) {
    for (int x = 0; x < img.cols; ++x) {
      const double light = 0.8 + 0.2 * x / 960.0;
      img.at<cv::Vec3b>(y, x) =
          cv::Vec3b(cv::saturate_cast<uchar>(110 * light), cv::saturate_cast<uchar>(60 * light),
                    cv::saturate_cast<uchar>(100 * light));
    }
  }
  cv::RNG rng(3);
  const std::vector<cv::Point> sheet = {
      {260, 500}, {580, -10}, {1000, -10}, {1000, 800}, {260, 800}};
  cv::fillConvexPoly(img, sheet, cv::Scalar(200, 204, 206), cv::LINE_AA);
  Text(img, rng, 680, 940, 20, 710, 26);
  Text(img, rng, 280, 660, 660, 710, 26);
  const std::vector<cv::Point> page = {{150, -20}, {640, -40}, {660, 640}, {170, 660}};
  cv::fillConvexPoly(img, page, cv::Scalar(238, 240, 243), cv::LINE_AA);
  Text(img, rng, 200, 610, 30, 610, 26);
  cv::GaussianBlur(img, img, cv::Size(0, 0), 0.8);
  const Corners truth = {cv::Point2d(150, -20), cv::Point2d(640, -40), cv::Point2d(170, 660),
                         cv::Point2d(660, 640)};
  FinderParams without;
  without.cut_beyond = 1;
  const std::optional<Corners> cut = FindPage(img, without);
  ASSERT_TRUE(cut.has_value());
  EXPECT_LT(JaccardIndex(*cut, truth), 0.8);
  const std::optional<Corners> found = FindPage(img);
  ASSERT_TRUE(found.has_value());
  // The page's own outline, running out of the photo at the top.
  EXPECT_GE(JaccardIndex(*found, truth), 0.9);
}

}  // namespace
}  // namespace rectilux::find
