#include "clutter_scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace rectilux::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Smooth random field in [-1, 1] with features of about `scale` pixels.
cv::Mat LowFrequency(cv::RNG& rng, cv::Size size, double scale) {
  cv::Mat small(std::max(2, int(size.height / scale)), std::max(2, int(size.width / scale)),
                CV_32F);
  rng.fill(small, cv::RNG::UNIFORM, -1.0, 1.0);
  cv::Mat out;
  cv::resize(small, out, size, 0, 0, cv::INTER_CUBIC);
  return cv::min(cv::max(out, -1.0), 1.0);
}

cv::Mat Colour(cv::Size size, const cv::Scalar& c) { return cv::Mat(size, CV_32FC3, c); }

// Adds a one-channel field times `amount` to every channel.
void AddField(cv::Mat& img, const cv::Mat& field, double amount) {
  cv::Mat f3;
  cv::merge(std::vector<cv::Mat>{field, field, field}, f3);
  img += f3 * amount;
}

void MultiplyField(cv::Mat& img, const cv::Mat& field) {
  cv::Mat f3;
  cv::merge(std::vector<cv::Mat>{field, field, field}, f3);
  cv::multiply(img, f3, img);
}

cv::Mat Noise(cv::RNG& rng, cv::Size size, double sigma) {
  cv::Mat n(size, CV_32F);
  rng.fill(n, cv::RNG::NORMAL, 0.0, sigma);
  return n;
}

// Coordinate along direction phi: x cos(phi) + y sin(phi).
cv::Mat Ramp(cv::Size size, double phi) {
  cv::Mat v(size, CV_32F);
  const float c = float(std::cos(phi)), s = float(std::sin(phi));
  for (int y = 0; y < size.height; ++y) {
    float* row = v.ptr<float>(y);
    for (int x = 0; x < size.width; ++x) row[x] = x * c + y * s;
  }
  return v;
}

cv::Mat PlainBackground(cv::RNG& rng, cv::Size size) {
  cv::Mat img = Colour(
      size, cv::Scalar(rng.uniform(20., 140.), rng.uniform(20., 140.), rng.uniform(20., 140.)));
  AddField(img, LowFrequency(rng, size, 300), 15);
  AddField(img, Noise(rng, size, 2), 1);
  return img;
}

cv::Mat WoodBackground(cv::RNG& rng, cv::Size size) {
  const cv::Scalar col = cv::Scalar(60, 90, 140) * rng.uniform(0.85, 1.1);
  const double phi = rng.uniform(0., kPi);
  const double period = rng.uniform(6., 20.);
  cv::Mat v = Ramp(size, phi);
  cv::Mat turb = LowFrequency(rng, size, 100) * rng.uniform(1.0, 3.0);
  cv::Mat grain(size, CV_32F), seam(size, CV_32F);
  const double plank = rng.uniform(90., 250.);
  const double seam_w = rng.uniform(1.5, 3.);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const float t = v.at<float>(y, x);
      grain.at<float>(y, x) =
          float(0.82 + 0.10 * std::sin(2 * kPi * (t / period + turb.at<float>(y, x))));
      seam.at<float>(y, x) = std::fmod(t + 1e5, plank) < seam_w ? 0.55f : 1.0f;
    }
  }
  cv::Mat img = Colour(size, col);
  MultiplyField(img, grain);
  MultiplyField(img, seam);
  AddField(img, Noise(rng, size, 3), 1);
  return img;
}

cv::Mat TilesBackground(cv::RNG& rng, cv::Size size) {
  const int big = int(std::max(size.width, size.height) * 1.5);
  const int t = rng.uniform(60, 160), g = rng.uniform(3, 7);
  const cv::Scalar base(rng.uniform(180., 225.), rng.uniform(180., 225.), rng.uniform(180., 225.));
  cv::Mat img = Colour(cv::Size(big, big), base * rng.uniform(0.45, 0.8));
  for (int y0 = 0; y0 < big; y0 += t) {
    for (int x0 = 0; x0 < big; x0 += t) {
      cv::rectangle(img, cv::Rect(x0 + g, y0 + g, t - g, t - g), base * rng.uniform(0.9, 1.05),
                    cv::FILLED);
    }
  }
  cv::Mat m =
      cv::getRotationMatrix2D(cv::Point2f(big / 2.f, big / 2.f), rng.uniform(-30., 30.), 1.0);
  m.at<double>(0, 2) -= (big - size.width) / 2.0;
  m.at<double>(1, 2) -= (big - size.height) / 2.0;
  cv::Mat out;
  cv::warpAffine(img, out, m, size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
  AddField(out, Noise(rng, size, 2.5), 1);
  return out;
}

cv::Mat StripesBackground(cv::RNG& rng, cv::Size size) {
  const double period = rng.uniform(20., 60.), duty = rng.uniform(0.3, 0.7);
  cv::Mat v = Ramp(size, rng.uniform(0., kPi));
  cv::Mat m(size, CV_32F);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      m.at<float>(y, x) = std::fmod(v.at<float>(y, x) + 1e5, period) < duty * period ? 1.f : 0.f;
    }
  }
  cv::GaussianBlur(m, m, cv::Size(0, 0), 0.8);
  const cv::Scalar a(40, 40, 200), b(200, 200, 190);
  cv::Mat img = Colour(size, b);
  cv::Mat diff = Colour(size, a - b);
  MultiplyField(diff, m);
  img += diff;
  AddField(img, Noise(rng, size, 3), 1);
  return img;
}

cv::Mat LightGreyBackground(cv::RNG& rng, cv::Size size) {
  const double v = rng.uniform(175., 200.);
  cv::Mat img = Colour(size, cv::Scalar(v + rng.uniform(-6., 6.), v, v + rng.uniform(-6., 6.)));
  AddField(img, LowFrequency(rng, size, 300), 8);
  AddField(img, LowFrequency(rng, size, 6), 4);
  return img;
}

// Off-white sheet with a heading, paragraphs, a ruled table and a colour block.
cv::Mat PageTexture(cv::RNG& rng, int pw, int ph) {
  const double base = rng.uniform(225., 250.);
  cv::Mat page = Colour(cv::Size(pw, ph),
                        cv::Scalar(base - rng.uniform(0., 8.), base - rng.uniform(0., 8.), base));
  const int m = int(0.08 * pw), lh = std::max(4, int(0.014 * pw));
  const cv::Scalar ink(40, 40, 50);
  int y = m;
  auto text_line = [&](int x1, int height) {
    for (int x = m; x < x1;) {
      const int wl = std::min(x1 - x, int(rng.uniform(1.5, 6.0) * height));
      cv::rectangle(page, cv::Rect(x, y + height / 3, wl, height - height / 3), ink, cv::FILLED);
      x += wl + height;
    }
  };
  text_line(pw / 2, 2 * lh);
  y += 5 * lh;
  while (y < ph - m - 3 * lh) {
    const double r = rng.uniform(0., 1.);
    if (r < 0.12 && y < ph - m - 12 * lh) {  // ruled table
      const int rows = rng.uniform(3, 6), cols = rng.uniform(2, 5), rh = int(lh * 2.2);
      for (int i = 0; i <= rows; ++i) cv::line(page, {m, y + i * rh}, {pw - m, y + i * rh}, ink, 1);
      for (int j = 0; j <= cols; ++j) {
        const int x = m + (pw - 2 * m) * j / cols;
        cv::line(page, {x, y}, {x, y + rows * rh}, ink, 1);
      }
      y += rows * rh + 2 * lh;
    } else if (r < 0.2 && y < ph - m - 14 * lh) {  // colour block
      const int bh = 10 * lh;
      cv::rectangle(
          page, cv::Rect(m, y, (pw - 2 * m) * 2 / 3, bh),
          cv::Scalar(rng.uniform(40., 200.), rng.uniform(40., 200.), rng.uniform(40., 200.)),
          cv::FILLED);
      y += bh + 2 * lh;
    } else {
      text_line(rng.uniform(0., 1.) < 0.8 ? pw - m : pw / 2, lh);
      y += int(lh * 1.9);
    }
  }
  return page;
}

// Page corners (TL, TR, BR, BL, clockwise) for a pw x ph sheet filling about
// `fill` of the photo, turned by up to 20 degrees, with a mild keystone.
std::vector<cv::Point2f> PlaceTurned(cv::RNG& rng, cv::Size size, int pw, int ph, double fill,
                                     double ang, double key);
std::vector<cv::Point2f> PlacePage(cv::RNG& rng, cv::Size size, int pw, int ph, double fill) {
  const double ang = rng.uniform(-20., 20.) * kPi / 180;
  const double key = rng.uniform(-0.12, 0.12);
  return PlaceTurned(rng, size, pw, ph, fill, ang, key);
}

// The same with the turn (radians) and the keystone given.
std::vector<cv::Point2f> PlaceTurned(cv::RNG& rng, cv::Size size, int pw, int ph, double fill,
                                     double ang, double key) {
  std::vector<cv::Point2d> q = {{-pw / 2.0 * (1 - key), -ph / 2.0},
                                {pw / 2.0 * (1 - key), -ph / 2.0},
                                {pw / 2.0 * (1 + key), ph / 2.0},
                                {-pw / 2.0 * (1 + key), ph / 2.0}};
  double lox = 1e9, hix = -1e9, loy = 1e9, hiy = -1e9;
  for (auto& p : q) {
    p = cv::Point2d(p.x * std::cos(ang) - p.y * std::sin(ang),
                    p.x * std::sin(ang) + p.y * std::cos(ang));
    lox = std::min(lox, p.x), hix = std::max(hix, p.x), loy = std::min(loy, p.y),
    hiy = std::max(hiy, p.y);
  }
  const double k = std::min(fill * size.width / (hix - lox), fill * size.height / (hiy - loy));
  const cv::Point2d centre(size.width * rng.uniform(0.42, 0.58),
                           size.height * rng.uniform(0.42, 0.58));
  std::vector<cv::Point2f> out;
  for (const auto& p : q) out.emplace_back(cv::Point2f(p * k + centre));
  return out;
}

// The fraction of each pixel of an image of `size` that lies inside `quad`,
// pixel centres at whole coordinates: the quad filled at 4 x 4 samples per
// pixel within its bounding box and area-averaged. (An anti-aliased
// cv::fillPoly covers half a pixel more on every side.)
cv::Mat Coverage(cv::Size size, const std::vector<cv::Point2f>& quad) {
  constexpr int kSub = 4;
  cv::Mat cover = cv::Mat::zeros(size, CV_32F);
  const cv::Rect box = cv::boundingRect(quad) + cv::Size(2, 2) - cv::Point(1, 1);
  const cv::Rect roi = box & cv::Rect(cv::Point(0, 0), size);
  if (roi.empty()) return cover;
  std::vector<cv::Point> pts;
  for (const auto& p : quad) {
    const cv::Point2f s =
        (p - cv::Point2f(roi.tl()) + cv::Point2f(0.5f, 0.5f)) * kSub - cv::Point2f(0.5f, 0.5f);
    pts.emplace_back(int(std::lround(s.x * 16)), int(std::lround(s.y * 16)));
  }
  cv::Mat fine = cv::Mat::zeros(roi.size() * kSub, CV_32F);
  cv::fillPoly(fine, std::vector<std::vector<cv::Point>>{pts}, 1.0, cv::LINE_8, 4);
  cv::resize(fine, cover(roi), roi.size(), 0, 0, cv::INTER_AREA);
  return cover;
}

// Warps `tex` onto the clockwise quad `quad` of `img`, anti-aliased: the
// texture's outer pixel edges land on the quad's sides.
void Paste(cv::Mat& img, const cv::Mat& tex, const std::vector<cv::Point2f>& quad) {
  const float w = float(tex.cols) - 0.5f, h = float(tex.rows) - 0.5f;
  const std::vector<cv::Point2f> src = {{-0.5f, -0.5f}, {w, -0.5f}, {w, h}, {-0.5f, h}};
  cv::Mat warped;
  cv::warpPerspective(tex, warped, cv::getPerspectiveTransform(src, quad), img.size(),
                      cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  const cv::Mat mask = Coverage(img.size(), quad);
  cv::Mat inv = 1.0 - mask;
  MultiplyField(img, inv);
  MultiplyField(warped, mask);
  img += warped;
}

// A hand: palm ellipse at `palm`, four fingers of random length (between
// finger_min and finger_max of `s`) pointing along the unit vector `d`, and
// the arm running back out of the picture; skin of a random tone.
void DrawHand(cv::RNG& rng, cv::Mat& img, cv::Point2d palm, cv::Point2d d, double s,
              double finger_min, double finger_max) {
  cv::Mat mask = cv::Mat::zeros(img.size(), CV_32F);
  cv::ellipse(mask, cv::Point(palm), cv::Size(int(s * 0.75), int(s * 0.6)),
              std::atan2(d.y, d.x) * 180 / kPi, 0, 360, 1.0, cv::FILLED, cv::LINE_AA);
  const cv::Point2d perp(-d.y, d.x);
  for (int k = 0; k < 4; ++k) {
    const cv::Point2d base = palm + perp * ((k - 1.5) * s * 0.32) + d * s * 0.4;
    cv::line(mask, cv::Point(base), cv::Point(base + d * s * rng.uniform(finger_min, finger_max)),
             1.0, std::max(3, int(s * 0.22)), cv::LINE_AA);
  }
  cv::line(mask, cv::Point(palm), cv::Point(palm - d * 3000), 1.0, int(s * 1.1), cv::LINE_AA);
  cv::GaussianBlur(mask, mask, cv::Size(0, 0), 1.2);
  cv::Mat skin = Colour(img.size(), cv::Scalar(rng.uniform(90., 150.), rng.uniform(120., 175.),
                                               rng.uniform(170., 235.)));
  cv::Mat inv = 1.0 - mask;
  MultiplyField(img, inv);
  MultiplyField(skin, mask);
  img += skin;
}

void AddHand(cv::RNG& rng, cv::Mat& img, const std::vector<cv::Point2f>& quad) {
  const int i = rng.uniform(0, 4);
  const cv::Point2d a = quad[i], b = quad[(i + 1) % 4];
  const cv::Point2d p = a + (b - a) * rng.uniform(0.25, 0.75);
  cv::Point2d c(0, 0);
  for (const auto& q : quad) c += cv::Point2d(q) * 0.25;
  cv::Point2d d = c - p;
  d /= std::hypot(d.x, d.y);
  const double s = std::hypot(b.x - a.x, b.y - a.y) * rng.uniform(0.18, 0.28);
  const cv::Point2d palm = p - d * s * 0.6;
  DrawHand(rng, img, palm, d, s, 0.55, 0.85);
}

void AddDarkObject(cv::RNG& rng, cv::Mat& img, const std::vector<cv::Point2f>& quad) {
  const int i = rng.uniform(0, 4);
  const cv::Point2f a = quad[i], b = quad[(i + 1) % 4];
  const cv::Point2f p = a + (b - a) * float(rng.uniform(0.25, 0.75));
  const float len = float(std::hypot(b.x - a.x, b.y - a.y));
  const cv::RotatedRect box(p, cv::Size2f(len * 0.2f, len * 0.4f), float(rng.uniform(0., 180.)));
  cv::Point2f v[4];
  box.points(v);
  std::vector<cv::Point> pts;
  for (const auto& q : v) pts.emplace_back(q);
  cv::fillPoly(img, std::vector<std::vector<cv::Point>>{pts}, cv::Scalar(25, 25, 30), cv::LINE_AA);
}

void AddShadow(cv::RNG& rng, cv::Mat& img) {
  const double phi = rng.uniform(0., 2 * kPi), soft = rng.uniform(20., 80.),
               dark = rng.uniform(0.4, 0.7);
  cv::Mat v = Ramp(img.size(), phi);
  const double off = img.cols * rng.uniform(0.3, 0.7) * std::cos(phi) +
                     img.rows * rng.uniform(0.3, 0.7) * std::sin(phi);
  cv::Mat f(img.size(), CV_32F);
  for (int y = 0; y < img.rows; ++y) {
    for (int x = 0; x < img.cols; ++x) {
      f.at<float>(y, x) =
          float(dark + (1 - dark) / (1 + std::exp(-(v.at<float>(y, x) - off) / soft)));
    }
  }
  MultiplyField(img, f);
}

// Near-white surface (white desk, table cloth, a bed sheet): a little
// darker than the page, with soft light falloff.
cv::Mat WhiteBackground(cv::RNG& rng, cv::Size size) {
  const double v = rng.uniform(208., 222.);
  cv::Mat img = Colour(size, cv::Scalar(v + rng.uniform(-4., 4.), v, v + rng.uniform(-4., 4.)));
  AddField(img, LowFrequency(rng, size, 300), 6);
  AddField(img, Noise(rng, size, 1.5), 1);
  return img;
}

// A dark coloured band printed to the edge of the sheet (a cover photo or
// a coloured letterhead) along one of its four sides, 15 to 35 % deep.
void AddDarkBand(cv::RNG& rng, cv::Mat& tex) {
  const int side = rng.uniform(0, 4);
  const double depth = rng.uniform(0.15, 0.35);
  const cv::Scalar col(rng.uniform(30., 90.), rng.uniform(20., 70.), rng.uniform(15., 60.));
  cv::Rect band;
  if (side == 0) band = cv::Rect(0, 0, tex.cols, int(depth * tex.rows));
  if (side == 1) band = cv::Rect(int((1 - depth) * tex.cols), 0, tex.cols, tex.rows);
  if (side == 2) band = cv::Rect(0, int((1 - depth) * tex.rows), tex.cols, tex.rows);
  if (side == 3) band = cv::Rect(0, 0, int(depth * tex.cols), tex.rows);
  band &= cv::Rect(0, 0, tex.cols, tex.rows);
  tex(band).setTo(col);
  // Some lighter print on the band, away from its edges.
  const cv::Rect inner(band.x + band.width / 5, band.y + band.height / 4, band.width * 3 / 5,
                       band.height / 2);
  if (inner.area() > 0) {
    tex(inner) += cv::Scalar::all(rng.uniform(20., 50.));
  }
}

// A page pushed against one edge of the photo until its outermost point
// lies 2 to 15 % of the photo size beyond it: one corner or a whole side is
// outside the frame.
std::vector<cv::Point2f> CutByFrame(cv::RNG& rng, cv::Size size, int pw, int ph) {
  std::vector<cv::Point2f> q = PlacePage(rng, size, pw, ph, rng.uniform(0.7, 0.85));
  float lox = 1e9f, hix = -1e9f, loy = 1e9f, hiy = -1e9f;
  for (const auto& p : q) {
    lox = std::min(lox, p.x), hix = std::max(hix, p.x), loy = std::min(loy, p.y),
    hiy = std::max(hiy, p.y);
  }
  const int dir = rng.uniform(0, 4);
  const float beyond = float(rng.uniform(0.02, 0.15));
  cv::Point2f shift(0, 0);
  if (dir == 0) shift.x = -beyond * size.width - lox;
  if (dir == 1) shift.x = (1 + beyond) * size.width - hix;
  if (dir == 2) shift.y = -beyond * size.height - loy;
  if (dir == 3) shift.y = (1 + beyond) * size.height - hiy;
  for (auto& p : q) p += shift;
  return q;
}

// A page filling most of the photo, moved towards one corner of the photo
// until it reaches beyond both frame edges there, by 4 to 12 % of its
// extent across each.
std::vector<cv::Point2f> CutAtCorner(cv::RNG& rng, cv::Size size, int pw, int ph) {
  std::vector<cv::Point2f> q = PlacePage(rng, size, pw, ph, rng.uniform(0.8, 0.95));
  const int corner = rng.uniform(0, 4);
  float lox = 1e9f, hix = -1e9f, loy = 1e9f, hiy = -1e9f;
  for (const auto& p : q) {
    lox = std::min(lox, p.x), hix = std::max(hix, p.x), loy = std::min(loy, p.y),
    hiy = std::max(hiy, p.y);
  }
  const float bx = float(rng.uniform(0.04, 0.12)) * (hix - lox);
  const float by = float(rng.uniform(0.04, 0.12)) * (hiy - loy);
  const bool left = corner == 0 || corner == 3, top = corner == 0 || corner == 1;
  const cv::Point2f shift(left ? -bx - lox : size.width + bx - hix,
                          top ? -by - loy : size.height + by - hiy);
  for (auto& p : q) p += shift;
  return q;
}

// A pw x ph page turned 25 to 45 degrees with a mild keystone, so large
// that all its corners lie outside the photo while the photo's corners
// furthest along one of its axes lie outside the page.
std::vector<cv::Point2f> CloseTurned(cv::RNG& rng, cv::Size size, int pw, int ph) {
  const double ang = (rng.uniform(0, 2) ? 1 : -1) * rng.uniform(25., 45.) * kPi / 180;
  const cv::Point2d u(std::cos(ang), std::sin(ang)), v(-std::sin(ang), std::cos(ang));
  const double w = size.width, h = size.height;
  // Half the photo's extent along each of the page's axes.
  const double eu = 0.5 * (w * std::abs(u.x) + h * std::abs(u.y));
  const double ev = 0.5 * (w * std::abs(v.x) + h * std::abs(v.y));
  const double ratio = double(pw) / ph;
  double b = ev * rng.uniform(0.8, 0.92), a = b * ratio;
  if (a > 0.92 * eu) {
    a = eu * rng.uniform(0.8, 0.92);
    b = a / ratio;
  }
  const double key = rng.uniform(-0.06, 0.06);
  const cv::Point2d centre(w * rng.uniform(0.47, 0.53), h * rng.uniform(0.47, 0.53));
  std::vector<cv::Point2f> q;
  for (int grow = 0; grow < 40; ++grow, a *= 1.03, b *= 1.03) {
    q = {cv::Point2f(centre - u * (a * (1 - key)) - v * b),
         cv::Point2f(centre + u * (a * (1 - key)) - v * b),
         cv::Point2f(centre + u * (a * (1 + key)) + v * b),
         cv::Point2f(centre - u * (a * (1 + key)) + v * b)};
    if (std::none_of(q.begin(), q.end(), [&](const cv::Point2f& c) {
          return c.x >= 0 && c.y >= 0 && c.x < w && c.y < h;
        }))
      break;
  }
  return q;
}

// A long strip (a receipt) of half width b turned 25 to 50 degrees across
// the middle of the photo, so long that both its ends lie outside it; its
// length in `ph`.
std::vector<cv::Point2f> AcrossPhoto(cv::RNG& rng, cv::Size size, double b, int& ph) {
  const double ang = (rng.uniform(0, 2) ? 1 : -1) * rng.uniform(25., 50.) * kPi / 180;
  const cv::Point2d u(-std::sin(ang), std::cos(ang)), v(std::cos(ang), std::sin(ang));
  const double w = size.width, h = size.height;
  const cv::Point2d centre(w * rng.uniform(0.45, 0.55), h * rng.uniform(0.45, 0.55));
  // Half its length: the photo's extent along the strip, and a little more.
  const double a = (w * std::abs(u.x) + h * std::abs(u.y)) * rng.uniform(0.6, 0.75);
  ph = static_cast<int>(2 * a);
  const double key = rng.uniform(-0.05, 0.05);
  return {cv::Point2f(centre - v * (b * (1 - key)) - u * a),
          cv::Point2f(centre + v * (b * (1 - key)) - u * a),
          cv::Point2f(centre + v * (b * (1 + key)) + u * a),
          cv::Point2f(centre - v * (b * (1 + key)) + u * a)};
}

// A much larger sheet of slightly different paper under the page (a desk
// pad, an open newspaper, a flip chart) that runs out of the photo.
void AddUnderSheet(cv::RNG& rng, cv::Mat& img, const std::vector<cv::Point2f>& quad) {
  cv::Point2f c(0, 0);
  for (const auto& q : quad) c += q * 0.25f;
  const float grow = float(rng.uniform(1.7, 2.2));
  const cv::Point2f off(float(rng.uniform(-0.2, 0.2) * img.cols),
                        float(rng.uniform(-0.2, 0.2) * img.rows));
  const double turn = rng.uniform(-8., 8.) * kPi / 180;
  std::vector<cv::Point2f> q2;
  for (const auto& q : quad) {
    const cv::Point2f d = (q - c) * grow;
    q2.emplace_back(float(c.x + off.x + d.x * std::cos(turn) - d.y * std::sin(turn)),
                    float(c.y + off.y + d.x * std::sin(turn) + d.y * std::cos(turn)));
  }
  const double base = rng.uniform(200., 235.);
  cv::Mat sheet = Colour(cv::Size(400, 560), cv::Scalar(base - rng.uniform(0., 15.),
                                                        base - rng.uniform(0., 10.), base));
  const cv::Scalar ink(90, 90, 100);
  for (int y = 30; y < 530; y += 14) {
    cv::line(sheet, {30, y}, {370, y}, ink, 1);  // faint ruled lines
  }
  Paste(img, sheet, q2);
}

// Moves the page so that corner i lies 2 to 5 % of the photo size from the
// nearer frame edge (left or right, top or bottom, whichever is closer).
void PushCornerToFrame(cv::RNG& rng, cv::Size size, std::vector<cv::Point2f>& quad, int i) {
  const cv::Point2f c = quad[i];
  const float gap = float(rng.uniform(0.02, 0.05));
  const float dx = c.x < size.width - c.x ? gap * size.width - c.x : (1 - gap) * size.width - c.x;
  const float dy =
      c.y < size.height - c.y ? gap * size.height - c.y : (1 - gap) * size.height - c.y;
  const cv::Point2f shift = std::abs(dx) < std::abs(dy) ? cv::Point2f(dx, 0) : cv::Point2f(0, dy);
  for (auto& p : quad) p += shift;
}

// A hand whose fingers cover corner i of the page.
void AddHandOverCorner(cv::RNG& rng, cv::Mat& img, const std::vector<cv::Point2f>& quad, int i) {
  const cv::Point2d corner = quad[i];
  cv::Point2d c(0, 0);
  for (const auto& q : quad) c += cv::Point2d(q) * 0.25;
  cv::Point2d d = c - corner;
  const double diag = std::hypot(d.x, d.y);
  d /= diag;
  const double s = diag * rng.uniform(0.22, 0.3);
  // Fingertips reach about 0.3 s past the corner onto the page.
  const cv::Point2d palm = corner - d * s * 0.5;
  DrawHand(rng, img, palm, d, s, 0.4, 0.7);
}

// ---- Scenes of the misses seen on real phone photos.

cv::Point2d Centre(const std::vector<cv::Point2f>& quad) {
  cv::Point2d c(0, 0);
  for (const auto& q : quad) c += cv::Point2d(q) * 0.25;
  return c;
}

cv::Point2d Unit(cv::Point2d v) { return v / std::max(1e-9, std::hypot(v.x, v.y)); }

// Warps `tex` onto the clockwise quad `quad` of `img` like Paste, with the
// sheet bent: a point at (u, v) of the sheet (0..1 across, 0..1 down) moves
// by bow_x * 4u(1-u) + bow_y * 4v(1-v) pixels, so the corners stay and the
// sides bulge into arcs. Returns the coverage of the sheet (0..1, CV_32F).
cv::Mat PasteBent(cv::Mat& img, const cv::Mat& tex, const std::vector<cv::Point2f>& quad,
                  cv::Point2d bow_x, cv::Point2d bow_y) {
  const std::vector<cv::Point2f> unit = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const cv::Matx33d hinv(cv::getPerspectiveTransform(quad, unit));
  cv::Mat map_x(img.size(), CV_32F), map_y(img.size(), CV_32F);
  auto to_sheet = [&](cv::Point2d p) {
    const cv::Vec3d r = hinv * cv::Vec3d(p.x, p.y, 1.0);
    return cv::Point2d(r[0] / r[2], r[1] / r[2]);
  };
  for (int y = 0; y < img.rows; ++y) {
    float* mx = map_x.ptr<float>(y);
    float* my = map_y.ptr<float>(y);
    for (int x = 0; x < img.cols; ++x) {
      const cv::Point2d p(x, y);
      cv::Point2d uv = to_sheet(p);
      for (int it = 0; it < 4; ++it) {
        const double u = std::clamp(uv.x, 0.0, 1.0), v = std::clamp(uv.y, 0.0, 1.0);
        uv = to_sheet(p - bow_x * (4 * u * (1 - u)) - bow_y * (4 * v * (1 - v)));
      }
      mx[x] = float(uv.x * tex.cols - 0.5);
      my[x] = float(uv.y * tex.rows - 0.5);
    }
  }
  cv::Mat warped, mask;
  cv::remap(tex, warped, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::Mat ones(tex.size(), CV_32F, cv::Scalar(1.0));
  cv::remap(ones, mask, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0.0));
  cv::Mat inv = 1.0 - mask;
  MultiplyField(img, inv);
  MultiplyField(warped, mask);
  img += warped;
  return mask;
}

// The bend of a sheet held up in the hands: its top and bottom sides sag or
// bulge by 0.5 to 2 % of its height, its left and right sides by up to 1 %.
void HeldBend(cv::RNG& rng, const std::vector<cv::Point2f>& quad, cv::Point2d& bow_x,
              cv::Point2d& bow_y) {
  const cv::Point2d down = cv::Point2d(quad[3] - quad[0]), across = cv::Point2d(quad[1] - quad[0]);
  const double hgt = std::hypot(down.x, down.y), wid = std::hypot(across.x, across.y);
  const double sag = (rng.uniform(0., 1.) < 0.5 ? -1 : 1) * rng.uniform(0.005, 0.02) * hgt;
  bow_x = Unit(down) * sag;
  bow_y = Unit(across) * (rng.uniform(-0.01, 0.01) * wid);
}

// A hand holding the sheet at side i (0 top, 1 right, 2 bottom, 3 left): the
// palm lies outside, fingers or a thumb reach over the edge onto the sheet.
void HoldAtSide(cv::RNG& rng, cv::Mat& img, const std::vector<cv::Point2f>& quad, int i) {
  const cv::Point2d a = quad[i], b = quad[(i + 1) % 4];
  const cv::Point2d p = a + (b - a) * rng.uniform(0.2, 0.8);
  const cv::Point2d d = Unit(Centre(quad) - p);
  const double s = std::hypot(b.x - a.x, b.y - a.y) * rng.uniform(0.14, 0.22);
  DrawHand(rng, img, p - d * s * 0.7, d, s, 0.45, 0.8);
}

// Thermal-paper receipt: a shop name, narrow lines of grey print, prices in
// a right-hand column and dashed rules.
cv::Mat ReceiptTexture(cv::RNG& rng, int pw, int ph, const cv::Scalar& paper) {
  cv::Mat tex = Colour(cv::Size(pw, ph), paper);
  const cv::Scalar ink = paper * rng.uniform(0.35, 0.6);
  const int m = pw / 10, lh = std::max(3, pw / 45);
  cv::rectangle(tex, cv::Rect(pw / 4, m, pw / 2, 2 * lh), ink, cv::FILLED);
  for (int y = m + 5 * lh; y < ph - m - lh; y += 2 * lh) {
    const double r = rng.uniform(0., 1.);
    if (r < 0.12) {
      for (int x = m; x < pw - m; x += 2 * lh)
        cv::line(tex, {x, y + lh / 2}, {x + lh, y + lh / 2}, ink, 1);
    } else if (r < 0.9) {
      cv::rectangle(tex, cv::Rect(m, y, int((pw / 2 - m) * rng.uniform(0.4, 1.0)), lh), ink,
                    cv::FILLED);
      cv::rectangle(tex, cv::Rect(pw - m - pw / 6, y, pw / 6, lh), ink, cv::FILLED);
    }
  }
  return tex;
}

// A cream or white table: flat colour with soft light falloff.
cv::Mat TableBackground(cv::RNG& rng, cv::Size size, double v, double warmth) {
  cv::Mat img = Colour(size, cv::Scalar(v - warmth, v - warmth / 3, v));
  AddField(img, LowFrequency(rng, size, 400), 5);
  AddField(img, Noise(rng, size, 1.5), 1);
  return img;
}

// Darkens the surface beside a flat sheet: the sheet's outline shifted by
// `offset` pixels, blurred, `depth` deep (0..1).
void CastShadow(cv::Mat& img, const std::vector<cv::Point2f>& quad, cv::Point2d offset, double blur,
                double depth) {
  cv::Mat sh = cv::Mat::zeros(img.size(), CV_32F);
  std::vector<cv::Point> pts;
  for (const auto& q : quad) pts.emplace_back(cv::Point2d(q) + offset);
  cv::fillPoly(sh, std::vector<std::vector<cv::Point>>{pts}, 1.0, cv::LINE_AA);
  cv::GaussianBlur(sh, sh, cv::Size(0, 0), blur);
  cv::Mat f = 1.0 - sh * depth;
  MultiplyField(img, f);
}

// A multiplicative light ramp across the photo: `lo` on one side, `hi` on the other.
void LightRamp(cv::Mat& img, double phi, double lo, double hi) {
  cv::Mat v = Ramp(img.size(), phi);
  double vmin, vmax;
  cv::minMaxLoc(v, &vmin, &vmax);
  cv::Mat f = (v - vmin) * ((hi - lo) / std::max(1.0, vmax - vmin)) + lo;
  MultiplyField(img, f);
}

// A patterned rug: rows of coloured diamonds on a coloured ground, a
// border band, woven noise.
cv::Mat RugBackground(cv::RNG& rng, cv::Size size) {
  const cv::Scalar ground(rng.uniform(30., 110.), rng.uniform(30., 90.), rng.uniform(90., 170.));
  cv::Mat img = Colour(size, ground);
  const int cell = rng.uniform(50, 110);
  const cv::Scalar c1(rng.uniform(140., 230.), rng.uniform(140., 220.), rng.uniform(120., 210.));
  const cv::Scalar c2(rng.uniform(20., 80.), rng.uniform(60., 140.), rng.uniform(60., 140.));
  for (int y = -cell; y < size.height + cell; y += cell) {
    for (int x = -cell; x < size.width + cell; x += cell) {
      const int ox = (y / cell) % 2 ? cell / 2 : 0;
      const cv::Point c(x + ox, y);
      std::vector<cv::Point> d = {{c.x, c.y - cell / 2},
                                  {c.x + cell / 2, c.y},
                                  {c.x, c.y + cell / 2},
                                  {c.x - cell / 2, c.y}};
      cv::fillConvexPoly(img, d, c1, cv::LINE_AA);
      std::vector<cv::Point> e = {{c.x, c.y - cell / 4},
                                  {c.x + cell / 4, c.y},
                                  {c.x, c.y + cell / 4},
                                  {c.x - cell / 4, c.y}};
      cv::fillConvexPoly(img, e, c2, cv::LINE_AA);
    }
  }
  cv::Mat rot;
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(size.width / 2.f, size.height / 2.f),
                                            rng.uniform(-25., 25.), 1.0);
  cv::warpAffine(img, rot, m, size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
  AddField(rot, Noise(rng, size, 7), 1);
  AddField(rot, LowFrequency(rng, size, 200), 10);
  return rot;
}

// An animal's paw resting at `at`: a furry leg coming from direction `from`
// (unit vector), a rounded pad end with four toes.
void DrawPaw(cv::RNG& rng, cv::Mat& img, cv::Point2d at, cv::Point2d from, double s,
             const cv::Scalar& fur) {
  cv::Mat mask = cv::Mat::zeros(img.size(), CV_32F);
  cv::line(mask, cv::Point(at), cv::Point(at + from * 3000), 1.0, int(s * 0.9), cv::LINE_AA);
  cv::ellipse(mask, cv::Point(at), cv::Size(int(s * 0.55), int(s * 0.5)),
              std::atan2(from.y, from.x) * 180 / kPi, 0, 360, 1.0, cv::FILLED, cv::LINE_AA);
  const cv::Point2d perp(-from.y, from.x);
  for (int k = 0; k < 4; ++k) {
    const cv::Point2d toe = at - from * s * 0.45 + perp * ((k - 1.5) * s * 0.26);
    cv::circle(mask, cv::Point(toe), int(s * 0.17), 1.0, cv::FILLED, cv::LINE_AA);
  }
  cv::GaussianBlur(mask, mask, cv::Size(0, 0), 2.0);  // fur has soft edges
  cv::Mat coat = Colour(img.size(), fur);
  AddField(coat, LowFrequency(rng, img.size(), 12), 25);
  AddField(coat, Noise(rng, img.size(), 10), 1);
  cv::Mat inv = 1.0 - mask;
  MultiplyField(img, inv);
  MultiplyField(coat, mask);
  img += coat;
}

// A bright window: overexposed sky, a few mullions and a wall beside it.
cv::Mat WindowBackground(cv::RNG& rng, cv::Size size) {
  cv::Mat img = Colour(size, cv::Scalar(rng.uniform(235., 255.), rng.uniform(238., 255.), 250.));
  AddField(img, LowFrequency(rng, size, 300), 6);
  const cv::Scalar frame = cv::Scalar::all(rng.uniform(60., 200.));
  const int bar = rng.uniform(8, 22);
  const int nx = rng.uniform(1, 3), ny = rng.uniform(0, 2);
  for (int i = 1; i <= nx; ++i) {
    const int x = int(size.width * (i / (nx + 1.0) + rng.uniform(-0.08, 0.08)));
    cv::rectangle(img, cv::Rect(x - bar / 2, 0, bar, size.height), frame, cv::FILLED);
  }
  for (int i = 1; i <= ny; ++i) {
    const int y = int(size.height * (i / (ny + 1.0) + rng.uniform(-0.1, 0.1)));
    cv::rectangle(img, cv::Rect(0, y - bar / 2, size.width, bar), frame, cv::FILLED);
  }
  // The wall beside the window, on the left or the right.
  const int wall = int(size.width * rng.uniform(0.05, 0.15));
  const cv::Scalar wc = cv::Scalar::all(rng.uniform(90., 150.));
  if (rng.uniform(0., 1.) < 0.5) {
    cv::rectangle(img, cv::Rect(0, 0, wall, size.height), wc, cv::FILLED);
  } else {
    cv::rectangle(img, cv::Rect(size.width - wall, 0, wall, size.height), wc, cv::FILLED);
  }
  return img;
}

// A plastered wall outdoors, light and a little warm, with stains.
cv::Mat WallBackground(cv::RNG& rng, cv::Size size) {
  const double v = rng.uniform(175., 215.);
  cv::Mat img = Colour(size, cv::Scalar(v - rng.uniform(10., 25.), v - rng.uniform(0., 10.), v));
  AddField(img, LowFrequency(rng, size, 150), 10);
  AddField(img, LowFrequency(rng, size, 8), 4);
  return img;
}

// An open umbrella above the sheet: a dark canopy whose lower rim runs
// roughly along the sheet's top side, `gap` pixels above it, with ribs.
void DrawUmbrella(cv::RNG& rng, cv::Mat& img, const std::vector<cv::Point2f>& quad, double gap) {
  const cv::Point2d a = quad[0], b = quad[1];
  const cv::Point2d across = Unit(b - a), up(across.y, -across.x);
  const double wid = std::hypot(b.x - a.x, b.y - a.y);
  const cv::Point2d mid = (a + b) * 0.5 + across * (rng.uniform(-0.3, 0.3) * wid);
  const double r = wid * rng.uniform(0.8, 1.3);
  const cv::Point2d rim = mid + up * gap;
  std::vector<cv::Point> pts;
  const int n = 8;  // scalloped rim between the rib ends
  for (int k = 0; k <= n; ++k) {
    const double t = -1 + 2.0 * k / n;
    pts.emplace_back(rim + across * (t * r) + up * (0.04 * r * (1 - t * t)));
    if (k < n) {
      const double tm = t + 1.0 / n;
      pts.emplace_back(rim + across * (tm * r) + up * (0.04 * r * (1 - tm * tm) + 0.03 * r));
    }
  }
  for (int k = 10; k >= 0; --k) {
    const double ang = kPi * k / 10;
    pts.emplace_back(rim + across * (std::cos(ang) * r) +
                     up * (std::sin(ang) * r * 0.8 + 0.04 * r));
  }
  const cv::Scalar col(rng.uniform(10., 120.), rng.uniform(10., 80.), rng.uniform(10., 160.));
  cv::fillPoly(img, std::vector<std::vector<cv::Point>>{pts}, col, cv::LINE_AA);
  for (int k = 1; k < n; ++k) {
    const double t = -1 + 2.0 * k / n;
    cv::line(img, cv::Point(rim + across * (t * r)), cv::Point(rim + up * (0.8 * r)), col * 0.6, 2,
             cv::LINE_AA);
  }
}

// A children's book page: a saturated coloured band printed across the top
// (15 to 30 % deep; `colour` instead of a bright one when use_colour) with
// shapes on it, large type and a picture below.
cv::Mat BookPageTexture(cv::RNG& rng, int pw, int ph, bool use_colour, const cv::Scalar& colour) {
  const double base = rng.uniform(228., 248.);
  cv::Mat tex = Colour(cv::Size(pw, ph), cv::Scalar(base - rng.uniform(0., 12.), base - 4, base));
  static const cv::Scalar kBands[] = {{40, 140, 240}, {220, 150, 40}, {60, 190, 90},
                                      {170, 80, 200}, {40, 200, 230}, {200, 110, 110}};
  cv::Scalar band = kBands[rng.uniform(0, 6)] * rng.uniform(0.75, 1.0);
  if (use_colour) band = colour;
  const int depth = int(ph * rng.uniform(0.15, 0.3));
  tex(cv::Rect(0, 0, pw, depth)).setTo(band);
  for (int k = 0; k < 5; ++k) {
    const cv::Point c(rng.uniform(pw / 10, pw * 9 / 10), rng.uniform(depth / 5, depth * 4 / 5));
    const cv::Scalar shape(rng.uniform(0., 255.), rng.uniform(0., 255.), rng.uniform(0., 255.));
    cv::circle(tex, c, rng.uniform(depth / 8, depth / 3), shape, cv::FILLED, cv::LINE_AA);
  }
  const cv::Scalar ink(30, 30, 40);
  const int lh = std::max(6, pw / 30);
  int y = depth + 2 * lh;
  for (int line = 0; line < 4 && y < ph / 2; ++line, y += 2 * lh) {
    for (int x = pw / 10; x < pw * 9 / 10;) {
      const int wl = std::min(pw * 9 / 10 - x, int(rng.uniform(1.5, 5.0) * lh));
      cv::rectangle(tex, cv::Rect(x, y, wl, lh), ink, cv::FILLED);
      x += wl + lh;
    }
  }
  const cv::Rect pic(pw / 8, ph / 2 + lh, pw * 3 / 4, ph / 2 - 3 * lh);
  cv::ellipse(tex, (pic.tl() + pic.br()) / 2, cv::Size(pic.width / 3, pic.height / 3), 0, 0, 360,
              cv::Scalar(rng.uniform(0., 255.), rng.uniform(0., 255.), rng.uniform(0., 255.)),
              cv::FILLED, cv::LINE_AA);
  return tex;
}

// A room behind a held sheet: a wall, a door frame or a shelf edge.
cv::Mat RoomBackground(cv::RNG& rng, cv::Size size) {
  cv::Mat img = PlainBackground(rng, size);
  for (int k = 0; k < 2; ++k) {
    const cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
    const cv::Rect r(a.x, a.y, rng.uniform(size.width / 6, size.width / 2),
                     rng.uniform(size.height / 6, size.height / 2));
    cv::rectangle(
        img, r, cv::Scalar(rng.uniform(30., 200.), rng.uniform(30., 200.), rng.uniform(30., 200.)),
        cv::FILLED);
  }
  return img;
}

// Moves the sheet so that it runs 5 to 20 % of its size out of the photo
// past one frame edge.
void PushOutOfFrame(cv::RNG& rng, cv::Size size, std::vector<cv::Point2f>& quad) {
  const int edge = rng.uniform(0, 4);
  float lo_x = 1e9f, hi_x = -1e9f, lo_y = 1e9f, hi_y = -1e9f;
  for (const auto& q : quad) {
    lo_x = std::min(lo_x, q.x), hi_x = std::max(hi_x, q.x);
    lo_y = std::min(lo_y, q.y), hi_y = std::max(hi_y, q.y);
  }
  const float out = float(rng.uniform(0.05, 0.2));
  cv::Point2f shift(0, 0);
  if (edge == 0) shift.y = -lo_y - out * (hi_y - lo_y);
  if (edge == 1) shift.x = size.width - hi_x + out * (hi_x - lo_x);
  if (edge == 2) shift.y = size.height - hi_y + out * (hi_y - lo_y);
  if (edge == 3) shift.x = -lo_x - out * (hi_x - lo_x);
  for (auto& q : quad) q += shift;
}

// One of the eight miss scenes; `quad` gets the true outline (TL, TR, BR, BL).
cv::Mat DrawMissScene(cv::RNG& rng, Clutter kind, cv::Size size, std::vector<cv::Point2f>& quad) {
  cv::Mat img;
  cv::Point2d bow_x(0, 0), bow_y(0, 0);
  const double sign = rng.uniform(0., 1.) < 0.5 ? -1.0 : 1.0;
  switch (kind) {
    case Clutter::Receipt: {
      const double v = rng.uniform(215., 235.);
      img = TableBackground(rng, size, v, rng.uniform(4., 14.));
      const int pw = 240, ph = int(pw * rng.uniform(2.4, 3.5));
      const double paper = std::min(250.0, v + rng.uniform(-2., 5.));
      const cv::Mat tex = ReceiptTexture(rng, pw, ph, cv::Scalar(paper + 3, paper, paper - 4));
      quad = PlaceTurned(rng, size, pw, ph, rng.uniform(0.6, 0.85),
                         rng.uniform(-25., 25.) * kPi / 180, rng.uniform(-0.08, 0.08));
      CastShadow(img, quad, {rng.uniform(-4., 4.), rng.uniform(2., 6.)}, 3.0,
                 rng.uniform(0.05, 0.1));
      Paste(img, tex, quad);
      break;
    }
    case Clutter::HeldOverTiles: {
      // Light floor tiles, nearly as bright as the sheet.
      img = TilesBackground(rng, size) * rng.uniform(1.1, 1.25);
      const cv::Mat tex = PageTexture(rng, 600, 848);
      quad = PlaceTurned(rng, size, 600, 848, rng.uniform(0.45, 0.65),
                         sign * rng.uniform(25., 35.) * kPi / 180, rng.uniform(-0.1, 0.1));
      HeldBend(rng, quad, bow_x, bow_y);
      PasteBent(img, tex, quad, bow_x, bow_y);
      HoldAtSide(rng, img, quad, rng.uniform(0, 4));
      break;
    }
    case Clutter::FoldedLetter: {
      const double v = rng.uniform(205., 225.);
      img = TableBackground(rng, size, v, rng.uniform(0., 6.));
      cv::Mat tex = PageTexture(rng, 600, 848);
      // Folded in three: the facets take the light a little differently,
      // with a faint crease between them.
      const double f1 = rng.uniform(0.95, 1.0), f3 = rng.uniform(0.95, 1.0);
      tex(cv::Rect(0, 0, 600, 283)) *= f1;
      tex(cv::Rect(0, 566, 600, 282)) *= f3;
      cv::line(tex, {0, 283}, {600, 283}, cv::Scalar::all(200), 2, cv::LINE_AA);
      cv::line(tex, {0, 566}, {600, 566}, cv::Scalar::all(205), 2, cv::LINE_AA);
      cv::Mat page = tex * (v / 235.0 + rng.uniform(0.02, 0.05));
      quad = PlaceTurned(rng, size, 600, 848, rng.uniform(0.7, 0.9),
                         rng.uniform(-10., 10.) * kPi / 180, rng.uniform(-0.1, 0.1));
      Paste(img, page, quad);
      // Window light from one end: the far end of page and table alike
      // brighten to white, where the page's edge all but vanishes.
      cv::Point2d axis = Unit(cv::Point2d(quad[3] - quad[0])) * sign;
      LightRamp(img, std::atan2(axis.y, axis.x), 0.9, rng.uniform(1.08, 1.15));
      break;
    }
    case Clutter::PawsOnRug: {
      img = RugBackground(rng, size);
      const cv::Mat tex = PageTexture(rng, 600, 848);
      quad = PlacePage(rng, size, 600, 848, rng.uniform(0.5, 0.7));
      Paste(img, tex, quad);
      // Mostly pale fur (a white or cream cat), at times darker.
      static const cv::Scalar kFur[] = {
          {215, 220, 225}, {190, 210, 225}, {200, 200, 205}, {40, 70, 120}, {110, 110, 115}};
      const cv::Scalar fur = kFur[rng.uniform(0, 5)];
      const cv::Point2d a = quad[0], b = quad[1];
      const double wid = std::hypot(b.x - a.x, b.y - a.y);
      const cv::Point2d up = Unit(cv::Point2d(quad[0] - quad[3]));
      const double s = wid * rng.uniform(0.16, 0.24);
      const double t0 = rng.uniform(0.15, 0.45), t1 = t0 + rng.uniform(0.25, 0.4);
      for (double t : {t0, t1}) {
        // Resting on the edge: the toes reach 0.2 to 0.6 paw sizes onto the page.
        const cv::Point2d at = a + (b - a) * t - up * (s * rng.uniform(-0.1, 0.3));
        DrawPaw(rng, img, at, Unit(up + cv::Point2d(rng.uniform(-0.3, 0.3), 0)), s, fur);
      }
      break;
    }
    case Clutter::BeforeWindow: {
      img = WindowBackground(rng, size);
      // Backlit: the sheet is darker than the window behind it.
      cv::Mat tex = PageTexture(rng, 600, 848) * rng.uniform(0.72, 0.88);
      quad = PlaceTurned(rng, size, 600, 848, rng.uniform(0.55, 0.8),
                         rng.uniform(-12., 12.) * kPi / 180, rng.uniform(-0.1, 0.1));
      HeldBend(rng, quad, bow_x, bow_y);
      PasteBent(img, tex, quad, bow_x, bow_y);
      HoldAtSide(rng, img, quad, 2 + (rng.uniform(0., 1.) < 0.5 ? 1 : 0));
      break;
    }
    case Clutter::Outdoors: {
      img = WallBackground(rng, size);
      const cv::Mat tex = PageTexture(rng, 600, 848);
      quad = PlaceTurned(rng, size, 600, 848, rng.uniform(0.5, 0.7),
                         rng.uniform(-12., 12.) * kPi / 180, rng.uniform(-0.1, 0.1));
      // Shift down so that the umbrella fits above.
      for (auto& q : quad) q.y += float(size.height * 0.08);
      const double hgt = cv::norm(quad[3] - quad[0]);
      DrawUmbrella(rng, img, quad, hgt * rng.uniform(0.04, 0.12));
      HeldBend(rng, quad, bow_x, bow_y);
      PasteBent(img, tex, quad, bow_x, bow_y);
      HoldAtSide(rng, img, quad, rng.uniform(1, 4));
      AddShadow(rng, img);
      break;
    }
    case Clutter::BookBand: {
      img = rng.uniform(0., 1.) < 0.5 ? WoodBackground(rng, size) : PlainBackground(rng, size);
      const bool landscape = rng.uniform(0., 1.) < 0.3;
      const int pw = landscape ? 848 : 600, ph = landscape ? 600 : 848;
      // The band's colour is often close to the table's.
      const cv::Scalar table = cv::mean(img);
      const cv::Scalar near(table[0] * rng.uniform(0.85, 1.15), table[1] * rng.uniform(0.85, 1.15),
                            table[2] * rng.uniform(0.85, 1.15));
      const cv::Mat tex = BookPageTexture(rng, pw, ph, rng.uniform(0., 1.) < 0.6, near);
      quad = PlacePage(rng, size, pw, ph, rng.uniform(0.55, 0.8));
      Paste(img, tex, quad);
      break;
    }
    case Clutter::HeldCut: {
      img = RoomBackground(rng, size);
      const cv::Mat tex = PageTexture(rng, 600, 848);
      quad = PlaceTurned(rng, size, 600, 848, rng.uniform(0.65, 0.85),
                         rng.uniform(-15., 15.) * kPi / 180, rng.uniform(-0.1, 0.1));
      PushOutOfFrame(rng, size, quad);
      HeldBend(rng, quad, bow_x, bow_y);
      PasteBent(img, tex, quad, bow_x, bow_y);
      HoldAtSide(rng, img, quad, rng.uniform(0, 4));
      break;
    }
    default:
      break;
  }
  return img;
}

}  // namespace

std::string ClutterName(Clutter kind) {
  switch (kind) {
    case Clutter::Plain:
      return "plain";
    case Clutter::Wood:
      return "wood";
    case Clutter::Tiles:
      return "tiles";
    case Clutter::Stripes:
      return "stripes";
    case Clutter::SecondSheet:
      return "second_sheet";
    case Clutter::Hand:
      return "hand";
    case Clutter::Shadow:
      return "shadow";
    case Clutter::LowContrast:
      return "low_contrast";
    case Clutter::DarkObject:
      return "dark_object";
    case Clutter::DarkBand:
      return "dark_band";
    case Clutter::WhiteOnWhite:
      return "white_on_white";
    case Clutter::OnSheet:
      return "on_sheet";
    case Clutter::HandCorner:
      return "hand_corner";
    case Clutter::CutByFrame:
      return "cut_by_frame";
    case Clutter::CutAtCorner:
      return "cut_at_corner";
    case Clutter::CloseTurned:
      return "close_turned";
    case Clutter::ReceiptAcross:
      return "receipt_across";
    case Clutter::Receipt:
      return "receipt";
    case Clutter::HeldOverTiles:
      return "held_over_tiles";
    case Clutter::FoldedLetter:
      return "folded_letter";
    case Clutter::PawsOnRug:
      return "paws_on_rug";
    case Clutter::BeforeWindow:
      return "before_window";
    case Clutter::Outdoors:
      return "outdoors";
    case Clutter::BookBand:
      return "book_band";
    case Clutter::HeldCut:
      return "held_cut";
  }
  return "?";
}

ClutterPhoto DrawClutterPhoto(const ClutterScene& scene) {
  cv::RNG rng(scene.rng_state);
  const cv::Size size = scene.size;
  cv::Mat img;
  if (std::find(std::begin(kMissScenes), std::end(kMissScenes), scene.kind) !=
      std::end(kMissScenes)) {
    std::vector<cv::Point2f> quad;
    img = DrawMissScene(rng, scene.kind, size, quad);
    cv::GaussianBlur(img, img, cv::Size(0, 0), rng.uniform(0.5, 1.2));
    AddField(img, Noise(rng, size, rng.uniform(1., 4.)), 1);
    ClutterPhoto photo;
    img.convertTo(photo.image, CV_8UC3);
    photo.corners = {cv::Point2d(quad[0]), cv::Point2d(quad[1]), cv::Point2d(quad[3]),
                     cv::Point2d(quad[2])};
    return photo;
  }
  switch (scene.kind) {
    case Clutter::Wood:
      img = WoodBackground(rng, size);
      break;
    case Clutter::Tiles:
      img = TilesBackground(rng, size);
      break;
    case Clutter::Stripes:
      img = StripesBackground(rng, size);
      break;
    case Clutter::LowContrast:
      img = LightGreyBackground(rng, size);
      break;
    case Clutter::WhiteOnWhite:
      img = WhiteBackground(rng, size);
      break;
    case Clutter::CutAtCorner:
      // Three states in five on wood (the generator's first draws vary
      // little between nearby states), the others on a rug.
      img = scene.rng_state % 5 < 3 ? WoodBackground(rng, size) : RugBackground(rng, size);
      break;
    case Clutter::CloseTurned:
    case Clutter::ReceiptAcross:
      img = scene.rng_state % 3 == 0   ? RugBackground(rng, size)
            : scene.rng_state % 3 == 1 ? WoodBackground(rng, size)
                                       : PlainBackground(rng, size);
      break;
    default:
      img = PlainBackground(rng, size);
      break;
  }
  const bool landscape = rng.uniform(0., 1.) < 0.3;
  int pw = 600, ph = 848;
  if (landscape) std::swap(pw, ph);
  cv::Mat tex = PageTexture(rng, pw, ph);
  if (scene.kind == Clutter::LowContrast)
    tex = tex * 0.35 + cv::Scalar::all(rng.uniform(150., 160.));
  if (scene.kind == Clutter::DarkBand) AddDarkBand(rng, tex);
  std::vector<cv::Point2f> quad = PlacePage(rng, size, pw, ph, rng.uniform(0.5, 0.8));
  if (scene.kind == Clutter::CutByFrame) quad = CutByFrame(rng, size, pw, ph);
  if (scene.kind == Clutter::CutAtCorner) quad = CutAtCorner(rng, size, pw, ph);
  if (scene.kind == Clutter::CloseTurned) quad = CloseTurned(rng, size, pw, ph);
  if (scene.kind == Clutter::ReceiptAcross) {
    const double b = std::min(size.width, size.height) * rng.uniform(0.22, 0.32);
    pw = static_cast<int>(2 * b);
    quad = AcrossPhoto(rng, size, b, ph);
    const double paper = rng.uniform(225., 245.);
    tex = ReceiptTexture(rng, pw, ph, cv::Scalar(paper + 2, paper, paper - 3));
  }
  if (scene.kind == Clutter::OnSheet) AddUnderSheet(rng, img, quad);
  // Draws from the generator only for this kind, so other scenes keep their pixels.
  const int hand_corner = scene.kind == Clutter::HandCorner ? rng.uniform(0, 4) : 0;
  if (scene.kind == Clutter::HandCorner) PushCornerToFrame(rng, size, quad, hand_corner);
  if (scene.kind == Clutter::SecondSheet) {
    // A second sheet pushed partly out of the frame beside the page.
    std::vector<cv::Point2f> q2 = PlacePage(rng, size, 600, 848, 0.45);
    cv::Point2f c(0, 0), c2(0, 0);
    for (int i = 0; i < 4; ++i) c += quad[i] * 0.25f, c2 += q2[i] * 0.25f;
    cv::Point2f dir = c2 - c;
    const float n = std::hypot(dir.x, dir.y);
    dir = n > 1 ? dir / n : cv::Point2f(1, 0);
    const float push = float(rng.uniform(0.35, 0.5) * std::min(size.width, size.height));
    for (auto& q : q2) q += dir * push;
    Paste(img, PageTexture(rng, 600, 848), q2);
  }
  Paste(img, tex, quad);
  if (scene.kind == Clutter::Hand) AddHand(rng, img, quad);
  if (scene.kind == Clutter::HandCorner) AddHandOverCorner(rng, img, quad, hand_corner);
  if (scene.kind == Clutter::DarkObject) AddDarkObject(rng, img, quad);
  if (scene.kind == Clutter::Shadow || (scene.kind == Clutter::CutAtCorner && rng.uniform(0, 2)))
    AddShadow(rng, img);
  cv::GaussianBlur(img, img, cv::Size(0, 0), rng.uniform(0.5, 1.2));
  AddField(img, Noise(rng, size, rng.uniform(1., 4.)), 1);
  ClutterPhoto photo;
  img.convertTo(photo.image, CV_8UC3);
  photo.corners = {cv::Point2d(quad[0]), cv::Point2d(quad[1]), cv::Point2d(quad[3]),
                   cv::Point2d(quad[2])};
  return photo;
}

cv::Mat DrawEmptySurface(cv::Size size, unsigned rng_state) {
  cv::RNG rng(rng_state);
  cv::Mat img = Colour(
      size, cv::Scalar(rng.uniform(90., 160.), rng.uniform(90., 160.), rng.uniform(90., 160.)));
  AddField(img, LowFrequency(rng, size, 400), 10);
  AddField(img, Noise(rng, size, 3), 1);
  cv::Mat out;
  img.convertTo(out, CV_8UC3);
  return out;
}

double JaccardIndex(const Corners& a, const Corners& b) {
  auto poly = [](const Corners& q) {
    return std::vector<cv::Point2f>{cv::Point2f(q[0]), cv::Point2f(q[1]), cv::Point2f(q[3]),
                                    cv::Point2f(q[2])};
  };
  const std::vector<cv::Point2f> pa = poly(a), pb = poly(b);
  std::vector<cv::Point2f> inter;
  const double i = cv::intersectConvexConvex(pa, pb, inter);
  const double u = std::abs(cv::contourArea(pa)) + std::abs(cv::contourArea(pb)) - i;
  return u > 0 ? i / u : 0;
}

}  // namespace rectilux::testing
