// Region hypotheses: outlines of paper-like masks and of closed edge
// contours, each reduced to four corners.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "find/finder_internal.h"

namespace rectilux::find::detail {
namespace {

void AddLargest(const std::vector<std::vector<cv::Point>>& contours, int count, double min_area,
                bool stop_below, std::vector<Quad>& out) {
  std::vector<double> areas(contours.size());
  std::vector<int> order(contours.size());
  for (std::size_t i = 0; i < contours.size(); ++i) {
    areas[i] = cv::contourArea(contours[i]);
    order[i] = static_cast<int>(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return areas[a] > areas[b]; });
  int taken = 0;
  for (int i : order) {
    if (taken >= count) break;
    if (areas[i] < min_area) {
      if (stop_below) break;
      continue;
    }
    ++taken;
    Quad q;
    if (ContourToQuad(contours[i], q)) out.push_back(q);
  }
}

// Otsu threshold of the pixels of an 8-bit image above `lo`: splits the
// bright class of a first threshold once more. Returns -1 when fewer than
// two grey levels lie above `lo`.
int OtsuAbove(const cv::Mat& gray, int lo) {
  double hist[256] = {0};
  for (int y = 0; y < gray.rows; ++y) {
    const uchar* row = gray.ptr<uchar>(y);
    for (int x = 0; x < gray.cols; ++x) {
      if (row[x] > lo) hist[row[x]] += 1;
    }
  }
  return OtsuThreshold(hist, lo + 1, 256);
}

}  // namespace

bool ContourToQuad(const std::vector<cv::Point>& contour, Quad& out) {
  std::vector<cv::Point> hull;
  cv::convexHull(contour, hull);
  const double peri = cv::arcLength(hull, true);
  std::vector<cv::Point> ap;
  bool any = false;
  for (double eps : {0.01, 0.02, 0.03, 0.05, 0.08}) {
    cv::approxPolyDP(hull, ap, eps * peri, true);
    any = true;
    if (ap.size() <= 4) break;
  }
  if (!any || ap.size() < 4) return false;
  if (ap.size() == 4) {
    for (int i = 0; i < 4; ++i) out[i] = cv::Point2d(ap[i].x, ap[i].y);
    return true;
  }
  // More than four vertices: keep the four longest edges and intersect them.
  const std::size_t n = ap.size();
  std::vector<double> len(n);
  for (std::size_t i = 0; i < n; ++i) {
    const cv::Point2d e = cv::Point2d(ap[(i + 1) % n]) - cv::Point2d(ap[i]);
    len[i] = std::hypot(e.x, e.y);
  }
  std::vector<int> keep = ArgsortDescending(len);
  keep.resize(4);
  std::sort(keep.begin(), keep.end());
  cv::Point2d nrm[4];
  double r[4];
  for (int i = 0; i < 4; ++i) {
    const int j = keep[i];
    const cv::Point2d e = cv::Point2d(ap[(j + 1) % n]) - cv::Point2d(ap[j]);
    nrm[i] = cv::Point2d(-e.y / len[j], e.x / len[j]);
    r[i] = nrm[i].x * ap[j].x + nrm[i].y * ap[j].y;
  }
  // Corner i joins kept edge i-1 and kept edge i.
  for (int i = 0; i < 4; ++i) {
    const int a = (i + 3) % 4;
    if (!IntersectLines(nrm[a], r[a], nrm[i], r[i], out[i])) return false;
  }
  return true;
}

std::vector<Quad> RegionQuads(const Features& f, const FinderParams& p) {
  const int h = f.gray.rows, w = f.gray.cols;
  const double min_area = p.min_area * w * h;
  // "Paperness": bright and colourless.
  cv::Mat paper_f(h, w, CV_32F);
  for (int y = 0; y < h; ++y) {
    const cv::Vec3b* lab = f.lab.ptr<cv::Vec3b>(y);
    float* dst = paper_f.ptr<float>(y);
    for (int x = 0; x < w; ++x) {
      const float L = lab[x][0];
      const float C = std::hypot(float(lab[x][1]) - 128.0f, float(lab[x][2]) - 128.0f);
      dst[x] = std::clamp(L - float(p.chroma_w) * C, 0.0f, 255.0f);
    }
  }
  cv::GaussianBlur(paper_f, paper_f, cv::Size(0, 0), p.mask_blur);
  cv::Mat paper(h, w, CV_8U);
  for (int y = 0; y < h; ++y) {
    const float* src = paper_f.ptr<float>(y);
    uchar* dst = paper.ptr<uchar>(y);
    for (int x = 0; x < w; ++x) dst[x] = static_cast<uchar>(std::clamp(src[x], 0.0f, 255.0f));
  }
  const int k = std::max(3, static_cast<int>(p.mask_kernel * std::max(h, w)) | 1);
  const cv::Mat ker = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k));
  std::vector<cv::Mat> masks(2);
  std::vector<bool> small_only(2, false);  // masks that get the small opening only
  cv::threshold(paper, masks[0], 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::Mat gray_blur;
  cv::GaussianBlur(f.gray, gray_blur, cv::Size(0, 0), p.mask_blur);
  const double t1 = cv::threshold(gray_blur, masks[1], 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  // A white page on a white surface or on a larger sheet of paper: the
  // first threshold puts page and surface together above the print, so the
  // bright class is split once more, and its upper and middle parts are
  // taken as masks of their own.
  if (p.bright_split) {
    const int t2 = OtsuAbove(gray_blur, static_cast<int>(t1));
    if (t2 > 0) {
      cv::Mat upper, middle;
      cv::threshold(gray_blur, upper, t2, 255, cv::THRESH_BINARY);
      masks.push_back(upper);
      cv::bitwise_xor(masks[1], upper, middle);
      masks.push_back(middle);
      small_only.resize(masks.size(), true);
    }
  }
  // A sheet before a window or a lamp is darker than what is behind it:
  // the dark class of the grey-level threshold, when the bright class is
  // near white, outlines it.
  // Paper is less yellow than the white or cream surface it lies on even
  // where both are nearly white: on a photo that is mostly bright, the Lab
  // b channel, split by its own threshold, outlines a bluish-white receipt
  // on a cream table.
  const double med = Median8(f.gray);
  if (p.chroma_mask > 0 && med >= p.chroma_min_grey) {
    std::vector<cv::Mat> lab;
    cv::split(f.lab, lab);
    cv::Mat b_blur, bluer;
    cv::GaussianBlur(lab[2], b_blur, cv::Size(0, 0), p.mask_blur * p.chroma_mask);
    cv::threshold(b_blur, bluer, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    masks.push_back(bluer);
    small_only.push_back(false);
  }
  if (p.backlit_l < 256) {
    cv::Mat bright_px;
    cv::compare(gray_blur, t1, bright_px, cv::CMP_GT);
    if (cv::mean(gray_blur, bright_px)[0] >= p.backlit_l) {
      cv::Mat dark;
      cv::bitwise_not(masks[1], dark);
      masks.push_back(dark);
      small_only.push_back(false);
    }
  }
  // A page under light that changes across the photo.
  if (p.level_iterations > 0) {
    for (const cv::Mat& levelled : LevelledPaperMasks(gray_blur, p)) {
      masks.push_back(levelled);
      small_only.push_back(true);
    }
  }
  // Edge map closed into regions.
  cv::Mat edges;
  cv::GaussianBlur(f.gray, gray_blur, cv::Size(0, 0), p.canny_blur);
  cv::Canny(gray_blur, edges, 0.5 * med, 1.0 * med);
  cv::dilate(edges, edges, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
  const int kb = std::max(5, static_cast<int>(p.big_open * std::min(h, w)) | 1);
  const cv::Mat ker_big = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(kb, kb));
  std::vector<Quad> out;
  for (std::size_t im = 0; im < masks.size(); ++im) {
    cv::Mat closed, opened;
    cv::morphologyEx(masks[im], closed, cv::MORPH_CLOSE, ker);
    // The small opening removes specks; the large one also removes thin
    // bright structures (white stripes, grout, reflections). The masks of
    // the split bright class get only the small one.
    const bool split = small_only[im];
    for (const cv::Mat* kernel : {&ker, &ker_big}) {
      if (split && kernel == &ker_big) continue;
      cv::morphologyEx(closed, opened, cv::MORPH_OPEN, *kernel);
      std::vector<std::vector<cv::Point>> contours;
      cv::findContours(opened, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
      AddLargest(contours, p.mask_contours, min_area, true, out);
    }
  }
  {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    AddLargest(contours, p.edge_contours, min_area, false, out);
  }
  std::vector<Quad> result;
  for (Quad q : out) {
    if (!(PolyArea(q) > 0)) std::reverse(q.begin(), q.end());
    if (IsConvex(q) && std::abs(PolyArea(q)) > min_area) result.push_back(q);
  }
  return result;
}

}  // namespace rectilux::find::detail
