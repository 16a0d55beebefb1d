// The looks of a finished page. The document look divides each colour
// channel by an estimate of the bare paper under it (the page with the
// writing taken out, smoothed at a large scale), which turns shadows, light
// fall-off and a tinted light into even white while leaving ink and colour
// where they are (a block of colour too wide for the writing's removal to
// take out is filled in from the paper round it in that estimate, so that
// it keeps its colour); a
// gentle curve then sets the paper's grain to white and
// deepens the ink. A page of light writing on dark paper (a navy business
// card, a ticket printed on red) is evened out the other way round: the
// writing is taken out from above, and the paper keeps its own colour.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "scan/scan_page.h"

namespace rectilux::scan {
namespace {

// The paper estimate is computed on a copy whose long side has this many
// pixels, where it costs little; the closing below removes dark marks up to
// kMarkShare of the long side (writing, stamps, logos, dark boxes).
constexpr int kBackgroundSide = 360;
constexpr double kMarkShare = 0.09;

// A block of colour printed on the page (a heading band, a coloured box)
// wider than the closing's disc would be taken for paper, and come out
// white with a coloured rim. Pixels whose chromaticity (each channel's
// share of their sum, which a shadow leaves as it is) lies more than
// kBlockChroma from the page's median are filled in from the paper round
// them instead, where they cover at most kMaxBlockShare of the page:
// beyond that the colour is the page's own (a picture filling it). Pixels
// darker than kMinSum (the sum of the channels) have no reliable colour.
constexpr double kBlockChroma = 0.06;
constexpr double kMaxBlockShare = 0.5;
constexpr int kMinSum = 60;

// The page scaled down so that its long side has kBackgroundSide pixels
// (as it is, where smaller).
cv::Mat SmallCopy(const cv::Mat& page) {
  const int side = std::max(page.cols, page.rows);
  const double f = std::min(1.0, static_cast<double>(kBackgroundSide) / side);
  cv::Mat small;
  cv::resize(page, small, cv::Size(), f, f, cv::INTER_AREA);
  return small;
}

// The page in colour scaled down to the size of the small copy of its grey
// copy, to find its colour blocks on.
cv::Mat SmallAs(const cv::Mat& page, cv::Size size) {
  cv::Mat small;
  cv::resize(page, small, size, 0, 0, cv::INTER_AREA);
  return small;
}

// The diameter of the closing's disc on a small copy: marks narrower than
// this are taken out with the writing.
int BlockDisc(const cv::Mat& small) {
  return static_cast<int>(std::max(small.cols, small.rows) * kMarkShare) | 1;
}

// The mask of the colour blocks of a small BGR copy of the page (areas of
// colour in which the closing's disc fits), grown by two pixels over their
// blurred rims; empty where there are none, or where colour covers too
// much of the page.
cv::Mat ColourBlocks(const cv::Mat& small) {
  if (small.channels() != 3) return {};
  // Chromaticity in 1/256 steps: blue's and green's shares of the sum.
  constexpr int kSteps = 256;
  cv::Mat share(small.size(), CV_16UC2, cv::Scalar::all(0));
  std::vector<long long> hist_b(kSteps + 1, 0), hist_g(kSteps + 1, 0);
  long long counted = 0;
  for (int y = 0; y < small.rows; ++y) {
    const cv::Vec3b* px = small.ptr<cv::Vec3b>(y);
    cv::Vec2w* sh = share.ptr<cv::Vec2w>(y);
    for (int x = 0; x < small.cols; ++x) {
      const int sum = px[x][0] + px[x][1] + px[x][2];
      if (sum < kMinSum) {
        sh[x] = cv::Vec2w(0, 0);
        continue;
      }
      const int b = px[x][0] * kSteps / sum, g = px[x][1] * kSteps / sum;
      sh[x] = cv::Vec2w(static_cast<ushort>(b + 1), static_cast<ushort>(g + 1));
      ++hist_b[b];
      ++hist_g[g];
      ++counted;
    }
  }
  if (counted == 0) return {};
  const auto median = [&](const std::vector<long long>& hist) {
    long long seen = 0;
    for (int v = 0; v <= kSteps; ++v) {
      seen += hist[v];
      if (2 * seen > counted) return v;
    }
    return kSteps;
  };
  const int mb = median(hist_b), mg = median(hist_g);
  const double limit = kBlockChroma * kSteps;
  cv::Mat mask(small.size(), CV_8U, cv::Scalar(0));
  for (int y = 0; y < small.rows; ++y) {
    const cv::Vec2w* sh = share.ptr<cv::Vec2w>(y);
    uchar* m = mask.ptr<uchar>(y);
    for (int x = 0; x < small.cols; ++x) {
      if (sh[x][0] == 0) continue;
      const double db = sh[x][0] - 1 - mb, dg = sh[x][1] - 1 - mg;
      m[x] = db * db + dg * dg > limit * limit ? 255 : 0;
    }
  }
  const int blocks = cv::countNonZero(mask);
  if (blocks == 0 || blocks > kMaxBlockShare * static_cast<double>(mask.total())) return {};
  // Only areas too wide for the closing to take out count: coloured ink
  // and stamps are taken out with the writing, as before.
  const int d = BlockDisc(small);
  cv::Mat core, labels;
  cv::erode(mask, core, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(d, d)));
  if (cv::countNonZero(core) == 0) return {};
  const int n = cv::connectedComponents(mask, labels, 8, CV_32S);
  std::vector<uchar> wide(n, 0);
  for (int y = 0; y < core.rows; ++y) {
    const uchar* c = core.ptr<uchar>(y);
    const int* l = labels.ptr<int>(y);
    for (int x = 0; x < core.cols; ++x) {
      if (c[x]) wide[l[x]] = 1;
    }
  }
  for (int y = 0; y < mask.rows; ++y) {
    uchar* m = mask.ptr<uchar>(y);
    const int* l = labels.ptr<int>(y);
    for (int x = 0; x < mask.cols; ++x) m[x] = wide[l[x]] ? 255 : 0;
  }
  cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
  return mask;
}

// The bare paper under each pixel of `page`, per channel, at full size,
// from `small`, its SmallCopy. The closing lifts dark writing to the paper
// round it; for light writing on dark paper an opening (`light_marks`)
// lowers it instead. The colour blocks (ColourBlocks, none where empty)
// are filled in from the paper round them.
cv::Mat PaperEstimate(const cv::Mat& page, const cv::Mat& small, bool light_marks,
                      const cv::Mat& blocks) {
  // Closing with a disc wider than a stroke lifts the ink to the paper
  // around it; the median then drops what is left of pictures and lines.
  const int d = BlockDisc(small);
  const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(d, d));
  cv::Mat estimate;
  cv::morphologyEx(small, estimate, light_marks ? cv::MORPH_OPEN : cv::MORPH_CLOSE, disc);
  if (!blocks.empty()) cv::inpaint(estimate, blocks, estimate, 3, cv::INPAINT_TELEA);
  cv::medianBlur(estimate, estimate, 15);
  cv::GaussianBlur(estimate, estimate, cv::Size(0, 0), 3.0);
  cv::Mat paper;
  cv::resize(estimate, paper, page.size(), 0, 0, cv::INTER_LINEAR);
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

cv::Mat Grey(const cv::Mat& image) {
  if (image.channels() == 1) return image;
  cv::Mat grey;
  cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return grey;
}

// Light writing on dark paper. Most of a page, in any part of it, is its
// paper, so a median over a patch is the paper's grey there (in shadow or
// not); the marks, at least kMarkStep grey levels off it, cover at least
// kMinMarks of the page, are mostly lighter than it (by kLightShare of
// them), and cover at most kMaxLightMarks: a light page with a dark picture
// over most of it has its paper as the light part.
constexpr int kMarkStep = 40;
constexpr double kMinMarks = 0.005;
constexpr double kLightShare = 0.8;
constexpr double kMaxLightMarks = 0.35;
constexpr int kPaperPatch = 31;  // pixels of the kBackgroundSide copy

bool LightOnDark(const cv::Mat& page) {
  if (page.empty()) return false;
  // Made small first, then grey: no full-size grey copy of the page.
  const double f =
      std::min(1.0, static_cast<double>(kBackgroundSide) / std::max(page.cols, page.rows));
  cv::Mat shrunk, paper;
  cv::resize(page, shrunk, cv::Size(), f, f, cv::INTER_AREA);
  const cv::Mat small = Grey(shrunk);
  const int patch = std::min(kPaperPatch, (std::min(small.cols, small.rows) - 1) | 1);
  if (patch < 3) return false;  // too small a page to tell
  cv::medianBlur(small, paper, patch);
  int lighter = 0, darker = 0;
  for (int y = 0; y < small.rows; ++y) {
    const auto* g = small.ptr<std::uint8_t>(y);
    const auto* q = paper.ptr<std::uint8_t>(y);
    for (int x = 0; x < small.cols; ++x) {
      lighter += g[x] >= q[x] + kMarkStep;
      darker += g[x] + kMarkStep <= q[x];
    }
  }
  const double total = static_cast<double>(small.total());
  const int marks = lighter + darker;
  return marks >= kMinMarks * total && lighter >= kLightShare * marks &&
         lighter <= kMaxLightMarks * total;
}

// Dark paper evened out: page / paper times the paper's mean colour, so
// that the light's fall-off goes and the paper keeps its colour.
cv::Mat FlattenDark(const cv::Mat& page) {
  cv::Mat paper = PaperEstimate(page, SmallCopy(page), true, cv::Mat());
  cv::max(paper, 1, paper);
  const cv::Scalar level = cv::mean(paper);
  cv::Mat ratio;
  cv::divide(page, paper, ratio, 1.0, CV_32F);
  cv::multiply(ratio, level, ratio);
  cv::Mat flat;
  ratio.convertTo(flat, CV_8U);
  return flat;
}

// page * 255 / paper, so the paper becomes 255 (saturated), the ink keeps
// its ratio to the paper. `small` and `blocks` as for PaperEstimate.
cv::Mat Flatten(const cv::Mat& page, const cv::Mat& small, const cv::Mat& blocks) {
  cv::Mat paper = PaperEstimate(page, small, false, blocks);
  cv::max(paper, 1, paper);  // no division by zero on black paper
  cv::Mat flat;
  cv::divide(page, paper, flat, 255.0);
  return flat;
}

// The flattened page as shown: a sliver of desk along a side becomes paper.
cv::Mat FlattenForShow(const cv::Mat& page, const cv::Mat& small, const cv::Mat& blocks) {
  cv::Mat flat = Flatten(page, small, blocks);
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

// The document look of `page`, or of its grey copy where `grey` is set;
// the colour blocks are found on the page in colour either way.
cv::Mat DocumentLook(const cv::Mat& page, bool grey = false) {
  const cv::Mat shown = grey ? Grey(page) : page;
  if (LightOnDark(shown)) return FlattenDark(shown);
  const cv::Mat small = SmallCopy(shown);
  const cv::Mat blocks = ColourBlocks(grey ? SmallAs(page, small.size()) : small);
  cv::Mat flat = FlattenForShow(shown, small, blocks);
  cv::LUT(flat, DocumentCurve(), flat);
  return flat;
}

// Otsu's level of a histogram of 256 grey levels: values above it are the
// light class.
int OtsuLevel(const std::array<long long, 256>& hist) {
  long long total = 0;
  double sum = 0;
  for (int v = 0; v < 256; ++v) {
    total += hist[v];
    sum += static_cast<double>(v) * hist[v];
  }
  long long w0 = 0;
  double sum0 = 0, best = -1;
  int level = 0;
  for (int t = 0; t < 255; ++t) {
    w0 += hist[t];
    sum0 += static_cast<double>(t) * hist[t];
    const long long w1 = total - w0;
    if (w0 == 0 || w1 == 0) continue;
    const double m0 = sum0 / w0, m1 = (sum - sum0) / w1;
    const double between = static_cast<double>(w0) * w1 * (m0 - m1) * (m0 - m1);
    if (between > best) {
      best = between;
      level = t;
    }
  }
  return level;
}

// In the black-and-white look a block of colour holding two tones at
// least kBlockTones apart (words on a fill, a title on a band) is cut at a
// level of its own, Otsu's over its pixels: black words on a tinted fill
// stay black on white, white words on a dark band white on black. A block
// of one tone is cut at the page's level, as the rest of the page.
constexpr double kBlockTones = 40.0;

cv::Mat BlackAndWhite(const cv::Mat& page) {
  // On the flattened grey page the paper is near 255 everywhere, so one
  // threshold separates the ink, shadows or not. Otsu's level adapts to
  // faint ink; it is kept between fixed bounds so that a page of almost
  // only paper (where Otsu splits the grain) stays white.
  // Light writing on dark paper stays light on dark.
  const bool dark = LightOnDark(page);
  if (dark) {
    const cv::Mat flat = FlattenDark(Grey(page));
    cv::Mat bw;
    double level = cv::threshold(flat, bw, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // Light writing is thin and blurred into the dark paper round it: the
    // level lies nearer the paper than Otsu's, but clear of its grain.
    const double paper = cv::mean(flat)[0];
    level = std::max(paper + 30, paper + 0.6 * (level - paper));
    cv::threshold(flat, bw, level, 255, cv::THRESH_BINARY);
    return bw;
  }
  // The blocks both even out the paper and get levels of their own.
  const cv::Mat grey = Grey(page);
  const cv::Mat small = SmallCopy(grey);
  const cv::Mat blocks = ColourBlocks(SmallAs(page, small.size()));
  const cv::Mat flat = FlattenForShow(grey, small, blocks);
  cv::Mat bw;
  if (blocks.empty()) {
    const double level = cv::threshold(flat, bw, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::threshold(flat, bw, std::clamp(level, 110.0, 200.0), 255, cv::THRESH_BINARY);
    return bw;
  }
  // The page's level over the page without its blocks (a dark band would
  // pull it down and thin the words), then each block's own.
  // Each page pixel takes the label of the small copy's pixel it lies in,
  // by the nearest-neighbour mapping, looked up rather than scaled up to a
  // full-size label image.
  cv::Mat labels;
  const int n = cv::connectedComponents(blocks, labels, 8, CV_32S);
  const auto nearest = [](int size, int small_size) {
    std::vector<int> at(size);
    const double step = static_cast<double>(small_size) / size;
    for (int i = 0; i < size; ++i) at[i] = std::min(cvFloor(i * step), small_size - 1);
    return at;
  };
  const std::vector<int> col = nearest(flat.cols, labels.cols),
                         row = nearest(flat.rows, labels.rows);
  std::vector<std::array<long long, 256>> hist(n);
  for (auto& h : hist) h.fill(0);
  for (int y = 0; y < flat.rows; ++y) {
    const uchar* f = flat.ptr<uchar>(y);
    const int* l = labels.ptr<int>(row[y]);
    for (int x = 0; x < flat.cols; ++x) ++hist[l[col[x]]][f[x]];
  }
  std::vector<int> level(n, -1);
  level[0] = static_cast<int>(std::clamp(OtsuLevel(hist[0]), 110, 200));
  for (int k = 1; k < n; ++k) {
    const int t = OtsuLevel(hist[k]);
    long long w0 = 0, w1 = 0;
    double s0 = 0, s1 = 0;
    for (int v = 0; v < 256; ++v) {
      (v <= t ? w0 : w1) += hist[k][v];
      (v <= t ? s0 : s1) += static_cast<double>(v) * hist[k][v];
    }
    const bool two_tones = w0 > 0 && w1 > 0 && s1 / w1 - s0 / w0 >= kBlockTones;
    level[k] = two_tones ? t : level[0];
  }
  bw.create(flat.size(), CV_8U);
  for (int y = 0; y < flat.rows; ++y) {
    const uchar* f = flat.ptr<uchar>(y);
    const int* l = labels.ptr<int>(row[y]);
    uchar* b = bw.ptr<uchar>(y);
    for (int x = 0; x < flat.cols; ++x) b[x] = f[x] > level[l[col[x]]] ? 255 : 0;
  }
  return bw;
}

}  // namespace

cv::Mat EvenGrey(const cv::Mat& page) {
  // Light writing on dark paper is read as dark writing on light paper.
  cv::Mat grey = Grey(page);
  if (LightOnDark(grey)) grey = 255 - grey;
  cv::Mat flat = Flatten(grey, SmallCopy(grey), cv::Mat());
  cv::LUT(flat, DocumentCurve(), flat);
  return flat;
}

cv::Mat ApplyLook(const cv::Mat& page, Look look) {
  switch (look) {
    case Look::kPhoto:
      return page;
    case Look::kGray:
      return DocumentLook(page, true);
    case Look::kBw:
      return BlackAndWhite(page);
    case Look::kDocument:
    default:
      return DocumentLook(page);
  }
}

}  // namespace rectilux::scan
