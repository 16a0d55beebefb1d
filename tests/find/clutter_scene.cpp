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
std::vector<cv::Point2f> PlacePage(cv::RNG& rng, cv::Size size, int pw, int ph, double fill) {
  const double ang = rng.uniform(-20., 20.) * kPi / 180;
  const double key = rng.uniform(-0.12, 0.12);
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

// Warps `tex` onto the clockwise quad `quad` of `img`, anti-aliased.
void Paste(cv::Mat& img, const cv::Mat& tex, const std::vector<cv::Point2f>& quad) {
  const std::vector<cv::Point2f> src = {
      {0, 0}, {float(tex.cols), 0}, {float(tex.cols), float(tex.rows)}, {0, float(tex.rows)}};
  cv::Mat warped;
  cv::warpPerspective(tex, warped, cv::getPerspectiveTransform(src, quad), img.size(),
                      cv::INTER_LINEAR);
  cv::Mat mask = cv::Mat::zeros(img.size(), CV_32F);
  std::vector<cv::Point> pts;
  for (const auto& p : quad) pts.emplace_back(int(std::lround(p.x * 8)), int(std::lround(p.y * 8)));
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{pts}, 1.0, cv::LINE_AA, 3);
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
    cv::line(mask, cv::Point(base), cv::Point(base + d * s * rng.uniform(finger_min, finger_max)), 1.0,
             std::max(3, int(s * 0.22)), cv::LINE_AA);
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
  const float dx = c.x < size.width - c.x ? gap * size.width - c.x
                                          : (1 - gap) * size.width - c.x;
  const float dy = c.y < size.height - c.y ? gap * size.height - c.y
                                           : (1 - gap) * size.height - c.y;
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
  }
  return "?";
}

ClutterPhoto DrawClutterPhoto(const ClutterScene& scene) {
  cv::RNG rng(scene.rng_state);
  const cv::Size size = scene.size;
  cv::Mat img;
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
  if (scene.kind == Clutter::Shadow) AddShadow(rng, img);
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
