// Real photos made harder (not part of the build or of CI).
//
// Takes the real photos of a truth file (file, tl_x, tl_y, tr_x, tr_y, bl_x,
// bl_y, br_x, br_y, scene) and makes variants of each, moving the true
// corners with them: the page cut by the frame on one side or at one
// corner, the photo cropped close around the page or inside it, turned by
// a small angle or seen under a tilt (both cropped to what the photo
// covers), a hard, a dark or a soft shadow across part of the page, light
// falling off from one side, warm dim light, blur with noise and strong
// JPEG compression, shrunk to 640 pixels or enlarged to 12 megapixels, a
// thumb over one side, and the page alone, straightened to its rectangle
// as it is or whitened as a scan (the true page is then the whole image).
// The page and its surroundings stay real: paper edges, tables, carpets
// and plastic as a phone saw them. Prints the mean in-frame Jaccard index
// per variant and per photo, and every answer below 0.9.
//
//   real_variants TRUTH.csv [only=VARIANT] [draw=DIR] [save=DIR] [out=FILE]
//                 [name=value ...]
//
// draw=DIR writes every answer below 0.9 with the true page (green) and the
// found page (red); save=DIR writes those variants as they were given to the
// finder (PNG), to look at with rectilux-find -debug, and their true corners
// to DIR/truth.csv in the real photos' format; out=FILE writes every
// answer's index (variant,photo,ji,confidence,whole ji: that of the whole
// quadrilaterals, corners outside the photo too) for comparisons between
// runs. name=value pairs override finder parameters.
//
// Build (after building the rectilux_find library in BUILD):
//   g++ -O2 -std=c++17 -I src tools/finder_eval/real_variants.cpp
//     BUILD/librectilux_find.a $(pkg-config --cflags --libs opencv4) -o real_variants
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "eval_common.h"
#include "find/page_finder.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Photo {
  cv::Mat image;
  Corners corners;  // TL, TR, BL, BR
};

// The page's corners mapped by a 3x3 homography.
Corners Map(const Corners& c, const cv::Matx33d& h) {
  Corners out;
  for (int i = 0; i < 4; ++i) {
    const cv::Vec3d v = h * cv::Vec3d(c[i].x, c[i].y, 1.0);
    out[i] = cv::Point2d(v[0] / v[2], v[1] / v[2]);
  }
  return out;
}

Photo Crop(const Photo& p, cv::Rect r) {
  r &= cv::Rect(0, 0, p.image.cols, p.image.rows);
  Photo out{p.image(r).clone(), p.corners};
  for (auto& c : out.corners) c -= cv::Point2d(r.x, r.y);
  return out;
}

cv::Rect2d Bounds(const Corners& c) {
  double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
  for (const auto& p : c) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Cuts the photo so that `share` of the page's extent lies beyond the frame
// on side `side` (0 left, 1 top, 2 right, 3 bottom).
Photo CutSide(const Photo& p, int side, double share) {
  const cv::Rect2d b = Bounds(p.corners);
  cv::Rect r(0, 0, p.image.cols, p.image.rows);
  if (side == 0) r.x = int(b.x + share * b.width), r.width = p.image.cols - r.x;
  if (side == 1) r.y = int(b.y + share * b.height), r.height = p.image.rows - r.y;
  if (side == 2) r.width = int(b.x + (1 - share) * b.width);
  if (side == 3) r.height = int(b.y + (1 - share) * b.height);
  return Crop(p, r);
}

// Cuts the photo so that corner `k` lies beyond the frame by `share` of the
// page's extent in both directions.
Photo CutCorner(const Photo& p, int k, double share) {
  const cv::Rect2d b = Bounds(p.corners);
  const cv::Point2d c = p.corners[k];
  const bool left = k == 0 || k == 2, top = k == 0 || k == 1;
  cv::Rect r(0, 0, p.image.cols, p.image.rows);
  if (left)
    r.x = int(c.x + share * b.width), r.width = p.image.cols - r.x;
  else
    r.width = int(c.x - share * b.width);
  if (top)
    r.y = int(c.y + share * b.height), r.height = p.image.rows - r.y;
  else
    r.height = int(c.y - share * b.height);
  return Crop(p, r);
}

// The page's bounding box grown by `share` of its size on every side (a
// negative share cuts into the page), clipped to the photo.
Photo Around(const Photo& p, double share) {
  const cv::Rect2d b = Bounds(p.corners);
  const cv::Rect r(int(b.x - share * b.width), int(b.y - share * b.height),
                   int(b.width * (1 + 2 * share)), int(b.height * (1 + 2 * share)));
  return Crop(p, r);
}

// The photo under a homography, cropped to the largest centred rectangle of
// the photo's aspect that the warped photo covers.
Photo Warp(const Photo& p, const cv::Matx33d& h) {
  const cv::Size s = p.image.size();
  cv::Mat out;
  cv::warpPerspective(p.image, out, cv::Mat(h), s, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                      cv::Scalar(0, 0, 0));
  const cv::Matx33d inv = h.inv();
  auto covered = [&](double x, double y) {
    const cv::Vec3d v = inv * cv::Vec3d(x, y, 1.0);
    const double u = v[0] / v[2], w = v[1] / v[2];
    return u >= 0 && w >= 0 && u <= s.width - 1 && w <= s.height - 1;
  };
  double lo = 0.1, hi = 1.0;
  for (int it = 0; it < 30; ++it) {
    const double a = 0.5 * (lo + hi);
    const double hw = 0.5 * a * s.width, hh = 0.5 * a * s.height;
    const double cx = 0.5 * s.width, cy = 0.5 * s.height;
    bool ok = true;
    for (int k = 0; k <= 20 && ok; ++k) {
      const double t = k / 20.0;
      ok = covered(cx - hw + 2 * hw * t, cy - hh) && covered(cx - hw + 2 * hw * t, cy + hh) &&
           covered(cx - hw, cy - hh + 2 * hh * t) && covered(cx + hw, cy - hh + 2 * hh * t);
    }
    (ok ? lo : hi) = a;
  }
  const int w = int(lo * s.width), hgt = int(lo * s.height);
  Photo warped{out, Map(p.corners, h)};
  return Crop(warped, cv::Rect((s.width - w) / 2, (s.height - hgt) / 2, w, hgt));
}

Photo Turn(const Photo& p, double degrees) {
  const cv::Mat r =
      cv::getRotationMatrix2D(cv::Point2f(0.5f * p.image.cols, 0.5f * p.image.rows), degrees, 1.0);
  cv::Matx33d h = cv::Matx33d::eye();
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) h(i, j) = r.at<double>(i, j);
  return Warp(p, h);
}

// A tilt: the far edge `side` (0 top, 1 left) foreshortened by `f`.
Photo Tilt(const Photo& p, int side, double f) {
  const float w = float(p.image.cols), h = float(p.image.rows);
  std::vector<cv::Point2f> src = {{0, 0}, {w, 0}, {w, h}, {0, h}}, dst = src;
  if (side == 0) {
    dst[0].x += float(f * w), dst[1].x -= float(f * w);
  } else {
    dst[0].y += float(f * h), dst[3].y -= float(f * h);
  }
  const cv::Mat m = cv::getPerspectiveTransform(src, dst);
  cv::Matx33d hm;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) hm(i, j) = m.at<double>(i, j);
  return Warp(p, hm);
}

// The photo multiplied by a field of factors (one channel, float).
Photo Light(const Photo& p, const cv::Mat& field) {
  cv::Mat f, out;
  p.image.convertTo(f, CV_32FC3);
  cv::Mat f3;
  cv::merge(std::vector<cv::Mat>{field, field, field}, f3);
  cv::multiply(f, f3, f);
  f.convertTo(out, CV_8UC3);
  return {out, p.corners};
}

// A soft shadow over the part of the photo beyond a line through a point
// on the page, at angle `phi`.
Photo Shadow(const Photo& p, double phi, double dark, double soft) {
  cv::Point2d c(0, 0);
  for (const auto& q : p.corners) c += q * 0.25;
  const cv::Point2d n(std::cos(phi), std::sin(phi));
  const cv::Rect2d b = Bounds(p.corners);
  const double off = 0.2 * std::min(b.width, b.height);
  cv::Mat field(p.image.size(), CV_32F);
  for (int y = 0; y < field.rows; ++y) {
    float* row = field.ptr<float>(y);
    for (int x = 0; x < field.cols; ++x) {
      const double d = (x - c.x) * n.x + (y - c.y) * n.y - off;
      const double t = 1.0 / (1.0 + std::exp(-d / soft));
      row[x] = float(1.0 - (1.0 - dark) * t);
    }
  }
  return Light(p, field);
}

Photo Falloff(const Photo& p, double phi, double lo, double hi) {
  const cv::Point2d n(std::cos(phi), std::sin(phi));
  cv::Mat field(p.image.size(), CV_32F);
  const double span = std::abs(n.x) * p.image.cols + std::abs(n.y) * p.image.rows;
  const double base = std::min(0.0, n.x * p.image.cols) + std::min(0.0, n.y * p.image.rows);
  for (int y = 0; y < field.rows; ++y) {
    float* row = field.ptr<float>(y);
    for (int x = 0; x < field.cols; ++x) {
      const double t = (x * n.x + y * n.y - base) / span;
      row[x] = float(lo + (hi - lo) * t);
    }
  }
  return Light(p, field);
}

Photo Warm(const Photo& p) {
  std::vector<cv::Mat> ch;
  cv::split(p.image, ch);
  ch[0].convertTo(ch[0], -1, 0.45);
  ch[1].convertTo(ch[1], -1, 0.65);
  ch[2].convertTo(ch[2], -1, 0.8);
  cv::Mat out;
  cv::merge(ch, out);
  return {out, p.corners};
}

Photo Degrade(const Photo& p, unsigned state) {
  cv::Mat out;
  cv::GaussianBlur(p.image, out, cv::Size(0, 0), 2.0);
  cv::Mat noise(out.size(), CV_16SC3);
  cv::RNG rng(state);
  rng.fill(noise, cv::RNG::NORMAL, 0, 9);
  cv::Mat o16;
  out.convertTo(o16, CV_16SC3);
  o16 += noise;
  o16.convertTo(out, CV_8UC3);
  std::vector<uchar> buf;
  cv::imencode(".jpg", out, buf, {cv::IMWRITE_JPEG_QUALITY, 35});
  return {cv::imdecode(buf, cv::IMREAD_COLOR), p.corners};
}

Photo Resize(const Photo& p, int long_side) {
  const double s = double(long_side) / std::max(p.image.cols, p.image.rows);
  Photo out;
  cv::resize(p.image, out.image, cv::Size(), s, s, s < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
  const double sx = double(out.image.cols) / p.image.cols,
               sy = double(out.image.rows) / p.image.rows;
  for (int i = 0; i < 4; ++i) out.corners[i] = {p.corners[i].x * sx, p.corners[i].y * sy};
  return out;
}

// A thumb from beyond the nearest frame edge over the middle of side `k`
// of the page (0 top, 1 right, 2 bottom, 3 left), its tip a little inside.
Photo Thumb(const Photo& p, int k, unsigned state) {
  static const int kSide[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
  const cv::Point2d a = p.corners[kSide[k][0]], b = p.corners[kSide[k][1]];
  cv::Point2d c(0, 0);
  for (const auto& q : p.corners) c += q * 0.25;
  cv::RNG rng(state);
  const cv::Point2d m = a + (b - a) * rng.uniform(0.3, 0.7);
  cv::Point2d d = c - m;
  d /= std::hypot(d.x, d.y);
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  const double w = len * 0.09;
  const cv::Point2d tip = m + d * w * 1.2;
  cv::Mat mask = cv::Mat::zeros(p.image.size(), CV_32F);
  cv::line(mask, cv::Point(tip), cv::Point(tip - d * 4000), 1.0, int(w), cv::LINE_AA);
  cv::circle(mask, cv::Point(tip), int(w / 2), 1.0, cv::FILLED, cv::LINE_AA);
  cv::GaussianBlur(mask, mask, cv::Size(0, 0), 1.5);
  // Skin with a little shading across the thumb, and a soft shadow beside it.
  cv::Mat shade;
  cv::GaussianBlur(mask, shade, cv::Size(0, 0), w * 0.3);
  cv::Mat shadow;
  cv::GaussianBlur(mask, shadow, cv::Size(0, 0), w * 0.4);
  cv::Mat out(p.image.size(), CV_8UC3);
  const cv::Vec3f skin(float(rng.uniform(95., 140.)), float(rng.uniform(125., 165.)),
                       float(rng.uniform(180., 225.)));
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.cols; ++x) {
      const float t = mask.at<float>(y, x), s = shade.at<float>(y, x);
      const float sh = 1.0f - 0.35f * shadow.at<float>(y, x) * (1 - t);
      const cv::Vec3b v = p.image.at<cv::Vec3b>(y, x);
      for (int ch = 0; ch < 3; ++ch) {
        const float under = v[ch] * sh;
        const float top = skin[ch] * (0.75f + 0.25f * s);
        out.at<cv::Vec3b>(y, x)[ch] = cv::saturate_cast<uchar>(under * (1 - t) + top * t);
      }
    }
  }
  return {out, p.corners};
}

// The page alone, warped to its rectangle: a page already straightened, or
// (clean) also whitened as a flatbed scan or a cleaned page is. The true
// page is the whole image.
Photo Straighten(const Photo& p, bool clean) {
  const Corners& c = p.corners;
  const double w = 0.5 * (cv::norm(c[1] - c[0]) + cv::norm(c[3] - c[2]));
  const double h = 0.5 * (cv::norm(c[2] - c[0]) + cv::norm(c[3] - c[1]));
  const cv::Size size(std::max(16, int(w)), std::max(16, int(h)));
  const float x1 = float(size.width - 1), y1 = float(size.height - 1);
  const std::vector<cv::Point2f> src = {c[0], c[1], c[3], c[2]};
  const std::vector<cv::Point2f> dst = {{0, 0}, {x1, 0}, {x1, y1}, {0, y1}};
  cv::Mat out;
  cv::warpPerspective(p.image, out, cv::getPerspectiveTransform(src, dst), size, cv::INTER_AREA,
                      cv::BORDER_REPLICATE);
  if (clean) {
    // The paper's own shade, from a closing that removes the print, set
    // to white.
    cv::Mat bg;
    const int k = std::max(3, size.width / 40) | 1;
    cv::morphologyEx(out, bg, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {k, k}));
    cv::GaussianBlur(bg, bg, cv::Size(0, 0), k);
    cv::Mat f, b;
    out.convertTo(f, CV_32FC3);
    bg.convertTo(b, CV_32FC3, 1.0, 1.0);
    cv::divide(f, b, f, 255.0 * 1.05);
    f.convertTo(out, CV_8UC3);
  }
  return {out, {cv::Point2d(0, 0), cv::Point2d(x1, 0), cv::Point2d(0, y1), cv::Point2d(x1, y1)}};
}

struct Variant {
  std::string name;
  std::function<Photo(const Photo&, unsigned)> make;
};

std::vector<Variant> Variants() {
  return {
      {"as_taken", [](const Photo& p, unsigned) { return p; }},
      {"cut_side", [](const Photo& p, unsigned s) { return CutSide(p, s % 4, 0.15); }},
      {"cut_side_deep", [](const Photo& p, unsigned s) { return CutSide(p, (s + 1) % 4, 0.3); }},
      {"cut_corner", [](const Photo& p, unsigned s) { return CutCorner(p, s % 4, 0.1); }},
      {"close_around", [](const Photo& p, unsigned) { return Around(p, 0.03); }},
      {"inside_page", [](const Photo& p, unsigned) { return Around(p, -0.04); }},
      {"turned_20", [](const Photo& p, unsigned s) { return Turn(p, s % 2 ? 20 : -20); }},
      {"turned_40", [](const Photo& p, unsigned s) { return Turn(p, s % 2 ? -40 : 40); }},
      {"tilted", [](const Photo& p, unsigned s) { return Tilt(p, s % 2, 0.12); }},
      {"shadow",
       [](const Photo& p, unsigned s) { return Shadow(p, 0.7 + 1.3 * (s % 5), 0.5, 6.0); }},
      {"dark_shadow",
       [](const Photo& p, unsigned s) { return Shadow(p, 0.4 + 1.3 * (s % 5), 0.3, 3.0); }},
      {"soft_shadow",
       [](const Photo& p, unsigned s) { return Shadow(p, 2.1 + 1.1 * (s % 5), 0.6, 40.0); }},
      {"falloff", [](const Photo& p, unsigned s) { return Falloff(p, 0.9 * (s % 7), 0.35, 1.1); }},
      {"warm_dim", [](const Photo& p, unsigned) { return Warm(p); }},
      {"degraded", [](const Photo& p, unsigned s) { return Degrade(p, s); }},
      {"small", [](const Photo& p, unsigned) { return Resize(p, 640); }},
      {"12mp", [](const Photo& p, unsigned) { return Resize(p, 4032); }},
      {"thumb", [](const Photo& p, unsigned s) { return Thumb(p, s % 4, s); }},
      {"straightened", [](const Photo& p, unsigned) { return Straighten(p, false); }},
      {"scanned", [](const Photo& p, unsigned) { return Straighten(p, true); }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: real_variants TRUTH.csv [only=VARIANT] [draw=DIR] [save=DIR] "
                 "[out=FILE] [name=value ...]\n";
    return 1;
  }
  rectilux::find::FinderParams params;
  std::string only, draw, save, out_path;
  for (int a = 2; a < argc; ++a) {
    const std::string kv = argv[a];
    const std::size_t eq = kv.find('=');
    const std::string key = kv.substr(0, eq),
                      value = eq == std::string::npos ? "" : kv.substr(eq + 1);
    if (key == "only") {
      only = value;
    } else if (key == "draw") {
      draw = value;
    } else if (key == "save") {
      save = value;
    } else if (key == "out") {
      out_path = value;
    } else if (eq == std::string::npos || !SetParam(params, key, std::stod(value))) {
      std::cerr << "unknown parameter: " << kv << "\n";
      return 1;
    }
  }
  const std::string truth_path = argv[1];
  const std::string dir = truth_path.substr(0, truth_path.find_last_of('/') + 1);
  std::ifstream in(truth_path);
  std::string line;
  std::getline(in, line);
  std::vector<std::pair<std::string, Photo>> photos;
  while (std::getline(in, line)) {
    const auto f = SplitCsv(line);
    if (f.size() < 9) continue;
    Photo p;
    for (int i = 0; i < 4; ++i)
      p.corners[i] = cv::Point2d(std::stod(f[1 + 2 * i]), std::stod(f[2 + 2 * i]));
    p.image = cv::imread(dir + f[0]);
    if (p.image.empty()) {
      std::cerr << "cannot read " << f[0] << "\n";
      continue;
    }
    photos.emplace_back(f[0], p);
  }
  const auto variants = Variants();
  std::map<std::string, double> per_photo;
  ConfidenceTable confidence;
  double all = 0;
  int n_all = 0, below = 0;
  std::vector<std::string> misses;
  std::ofstream out;
  if (!out_path.empty()) out.open(out_path);
  std::ofstream saved;
  if (!save.empty()) {
    saved.open(save + "/truth.csv");
    saved << "file,tl_x,tl_y,tr_x,tr_y,bl_x,bl_y,br_x,br_y,scene\n";
  }
  for (const Variant& v : variants) {
    if (!only.empty() && v.name != only) continue;
    double sum = 0, worst = 1;
    int n = 0;
    for (std::size_t k = 0; k < photos.size(); ++k) {
      const Photo photo = v.make(photos[k].second, unsigned(k * 7919 + 13));
      const auto found = rectilux::find::FindPageWithConfidence(photo.image, params);
      const Corners answer =
          found ? found->corners : rectilux::ImageCorners(photo.image.cols, photo.image.rows);
      const double ji = JaccardInFrame(answer, photo.corners, photo.image.size());
      confidence.Add(found ? found->confidence : 0.0, ji);
      sum += ji, ++n, worst = std::min(worst, ji);
      per_photo[photos[k].first] += ji;
      if (out.is_open())
        out << v.name << ',' << photos[k].first << ',' << ji << ','
            << (found ? found->confidence : 0.0) << ','
            << JaccardWhole(answer, photo.corners, photo.image.size()) << '\n';
      if (ji < 0.9) {
        ++below;
        char buf[200];
        std::snprintf(buf, sizeof buf, "  %-14s %-38s %.3f  conf %.2f%s", v.name.c_str(),
                      photos[k].first.c_str(), ji, found ? found->confidence : 0.0,
                      found ? "" : "  (no page)");
        misses.push_back(buf);
        const std::string base = photos[k].first.substr(0, photos[k].first.rfind('.'));
        if (!save.empty()) {
          cv::imwrite(save + "/" + v.name + "_" + base + ".png", photo.image);
          saved << v.name << '_' << base << ".png";
          for (const cv::Point2d& c : photo.corners) saved << ',' << c.x << ',' << c.y;
          saved << ',' << v.name << '\n';
        }
        if (!draw.empty()) {
          cv::Mat img = photo.image.clone();
          auto poly = [](const Corners& q) {
            return std::vector<cv::Point>{cv::Point(q[0]), cv::Point(q[1]), cv::Point(q[3]),
                                          cv::Point(q[2])};
          };
          const int t = std::max(2, img.cols / 300);
          cv::polylines(img, std::vector<std::vector<cv::Point>>{poly(photo.corners)}, true,
                        cv::Scalar(0, 200, 0), t);
          if (found)
            cv::polylines(img, std::vector<std::vector<cv::Point>>{poly(found->corners)}, true,
                          cv::Scalar(0, 0, 255), t);
          cv::imwrite(draw + "/" + v.name + "_" + base + ".jpg", img);
        }
      }
    }
    std::printf("%-14s %3d photos  JI %.4f  worst %.3f\n", v.name.c_str(), n, sum / n, worst);
    all += sum, n_all += n;
  }
  std::printf("all            %3d photos  JI %.4f  below 0.9: %d\n", n_all, all / n_all, below);
  confidence.Print();
  std::printf("answers below 0.9:\n");
  for (const auto& m : misses) std::printf("%s\n", m.c_str());
  return 0;
}
