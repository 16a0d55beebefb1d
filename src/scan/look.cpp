// The looks of a finished page. The document look divides each colour
// channel by an estimate of the bare paper under it (the page with the
// writing taken out, smoothed at a large scale), which turns shadows, light
// fall-off and a tinted light into even white while leaving ink and colour
// where they are; a gentle curve then sets the paper's grain to white and
// deepens the ink.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "scan/scan_page.h"

namespace rectilux::scan {
namespace {

// The paper estimate is computed on a copy whose long side has this many
// pixels, where it costs little; the closing below removes dark marks up to
// kMarkShare of the long side (writing, stamps, logos, dark boxes).
constexpr int kBackgroundSide = 360;
constexpr double kMarkShare = 0.09;

// The bare paper under each pixel, per channel, at full size.
cv::Mat PaperEstimate(const cv::Mat& page) {
  const int side = std::max(page.cols, page.rows);
  const double f = std::min(1.0, static_cast<double>(kBackgroundSide) / side);
  cv::Mat small;
  cv::resize(page, small, cv::Size(), f, f, cv::INTER_AREA);
  // Closing with a disc wider than a stroke lifts the ink to the paper
  // around it; the median then drops what is left of pictures and lines.
  const int d = static_cast<int>(std::max(small.cols, small.rows) * kMarkShare) | 1;
  const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(d, d));
  cv::morphologyEx(small, small, cv::MORPH_CLOSE, disc);
  cv::medianBlur(small, small, 15);
  cv::GaussianBlur(small, small, cv::Size(0, 0), 3.0);
  cv::Mat paper;
  cv::resize(small, paper, page.size(), 0, 0, cv::INTER_LINEAR);
  return paper;
}

// A sliver of desk along a side: where the found outline lies a pixel or
// two outside the paper, the straightened page has a thin dark band along
// that side (a wedge where the outline is slightly turned to the paper's
// edge). The closing above lifts so thin a band into the paper estimate, so
// it stays dark once flattened. A side whose outermost line is darker than
// kSliverLevel (below the document curve's white) along at least
// kSliverShare of its length is taken to carry such a band: in each line
// across that side, the dark pixels that touch the edge, up to kSliverDepth
// of the long side deep, become paper. Ink that merely touches a side
// somewhere does not pass the share.
constexpr double kSliverDepth = 0.004;
constexpr int kMinSliverDepth = 4;
constexpr int kSliverLevel = 220;
constexpr double kSliverShare = 0.5;

void WhitenDeskSlivers(cv::Mat& flat) {
  const int depth = std::min(
      {std::max(kMinSliverDepth,
                static_cast<int>(std::lround(kSliverDepth * std::max(flat.cols, flat.rows)))),
       flat.cols / 4, flat.rows / 4});
  if (depth < 1) return;
  // Each side as a strip of `depth` lines running along it, the edge first:
  // the top and left strips as they are, the others flipped.
  for (int side = 0; side < 4; ++side) {
    const bool across_rows = side < 2;  // top and bottom: lines are rows
    const cv::Rect strip = across_rows
                               ? cv::Rect(0, side == 0 ? 0 : flat.rows - depth, flat.cols, depth)
                               : cv::Rect(side == 2 ? 0 : flat.cols - depth, 0, depth, flat.rows);
    cv::Mat grey;
    if (flat.channels() == 1) {
      grey = flat(strip).clone();
    } else {
      cv::cvtColor(flat(strip), grey,
                   flat.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    }
    if (!across_rows) grey = grey.t();                    // lines along the side are rows
    if (side == 1 || side == 3) cv::flip(grey, grey, 0);  // the edge line first
    const cv::Mat dark = grey < kSliverLevel;
    if (cv::countNonZero(dark.row(0)) < kSliverShare * dark.cols) continue;
    cv::Mat paper(dark.size(), CV_8U, cv::Scalar(0));
    for (int along = 0; along < dark.cols; ++along) {
      for (int in = 0; in < dark.rows && dark.at<unsigned char>(in, along); ++in) {
        paper.at<unsigned char>(in, along) = 255;
      }
    }
    if (side == 1 || side == 3) cv::flip(paper, paper, 0);
    if (!across_rows) paper = paper.t();
    flat(strip).setTo(cv::Scalar::all(255), paper);
  }
}

// page * 255 / paper, so the paper becomes 255 (saturated), the ink keeps
// its ratio to the paper.
cv::Mat Flatten(const cv::Mat& page) {
  cv::Mat paper = PaperEstimate(page);
  cv::max(paper, 1, paper);  // no division by zero on black paper
  cv::Mat flat;
  cv::divide(page, paper, flat, 255.0);
  return flat;
}

// The flattened page as shown: a sliver of desk along a side becomes paper.
cv::Mat FlattenForShow(const cv::Mat& page) {
  cv::Mat flat = Flatten(page);
  WhitenDeskSlivers(flat);
  return flat;
}

// The curve after flattening: what is within a few levels of the paper
// becomes white, the ink is darkened by a gamma.
cv::Mat DocumentCurve() {
  cv::Mat table(1, 256, CV_8U);
  constexpr double kWhite = 225.0;  // paper grain above this level is white
  constexpr double kGamma = 1.35;   // > 1 darkens the mid-tones (the ink)
  for (int i = 0; i < 256; ++i) {
    const double x = std::min(1.0, i / kWhite);
    table.at<unsigned char>(i) = cv::saturate_cast<unsigned char>(255.0 * std::pow(x, kGamma));
  }
  return table;
}

cv::Mat DocumentLook(const cv::Mat& page) {
  cv::Mat flat = FlattenForShow(page);
  cv::LUT(flat, DocumentCurve(), flat);
  return flat;
}

cv::Mat Grey(const cv::Mat& image) {
  if (image.channels() == 1) return image;
  cv::Mat grey;
  cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return grey;
}

cv::Mat BlackAndWhite(const cv::Mat& page) {
  // On the flattened grey page the paper is near 255 everywhere, so one
  // threshold separates the ink, shadows or not. Otsu's level adapts to
  // faint ink; it is kept between fixed bounds so that a page of almost
  // only paper (where Otsu splits the grain) stays white.
  const cv::Mat flat = FlattenForShow(Grey(page));
  cv::Mat scratch;
  double level = cv::threshold(flat, scratch, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  level = std::clamp(level, 110.0, 200.0);
  cv::Mat bw;
  cv::threshold(flat, bw, level, 255, cv::THRESH_BINARY);
  return bw;
}

}  // namespace

cv::Mat EvenGrey(const cv::Mat& page) {
  cv::Mat flat = Flatten(Grey(page));
  cv::LUT(flat, DocumentCurve(), flat);
  return flat;
}

cv::Mat ApplyLook(const cv::Mat& page, Look look) {
  switch (look) {
    case Look::kPhoto:
      return page;
    case Look::kGray:
      return DocumentLook(Grey(page));
    case Look::kBw:
      return BlackAndWhite(page);
    case Look::kDocument:
    default:
      return DocumentLook(page);
  }
}

}  // namespace rectilux::scan
