/*
 * Turns the --paper text into a Paper and a Paper into page geometry. ParsePaper's result goes to
 * ChoosePageLayout, which settles the physical size and turns it to the image's orientation unless
 * the sides were given exactly. Fill then derives the resolution and the pixel counts from that
 * size. One table of standard sizes serves both the parsing and the automatic choice, and no state
 * is kept between calls.
 */
#include "scan/pdf_paper.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace rectilux::scan {
namespace {

constexpr double kMmPerInch = 25.4;

struct StandardSize {
  const char* key;
  const char* name;
  double short_mm;
  double long_mm;
};

// Keys are lower case because ParsePaper lower-cases the text before comparing. The short side
// comes first, so an entry read as it stands is a portrait page.
constexpr StandardSize kStandardSizes[] = {
    {"a4", "A4", 210.0, 297.0},
    {"letter", "Letter", 215.9, 279.4},
    {"legal", "Legal", 215.9, 355.6},
    {"a5", "A5", 148.0, 210.0},
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A positive decimal number filling the whole of `text` (no sign, no exponent).
std::optional<double> ParseMillimetres(const std::string& text) {
  // The checks on the characters come before strtod, which would otherwise accept signs,
  // exponents, hex and "inf", or stop quietly at trailing text.
  if (text.empty() || text.size() > 12) return std::nullopt;
  int dots = 0;
  for (char c : text) {
    if (c == '.') {
      ++dots;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
  }
  if (dots > 1 || text == ".") return std::nullopt;
  const double value = std::strtod(text.c_str(), nullptr);
  if (!(value >= 10.0 && value <= 5000.0)) return std::nullopt;
  return value;
}

// A paper of `width_mm` x `height_mm` at the resolution that keeps about the
// pixel count of `image`.
PageLayout Fill(cv::Size image, const std::string& paper, double width_mm, double height_mm) {
  PageLayout layout;
  layout.paper = paper;
  layout.width_mm = width_mm;
  layout.height_mm = height_mm;
  const double area_in = (width_mm / kMmPerInch) * (height_mm / kMmPerInch);
  // An image of 2000x3000 on A4 (96.67 square inches) gives sqrt(6000000 / 96.67) = 249.1, so 249
  // dpi. The cast comes first so that the product of the sides is not computed in int.
  const double dpi = std::sqrt(static_cast<double>(image.width) * image.height / area_in);
  layout.dpi = std::clamp(static_cast<int>(std::lround(dpi)), kMinPdfDpi, kMaxPdfDpi);
  // Pixels follow from the rounded and clamped resolution, not from the image, so size and dpi
  // agree: the example above becomes 2059x2912, slightly stretched to A4's shape.
  layout.pixels.width =
      std::max(1, static_cast<int>(std::lround(width_mm / kMmPerInch * layout.dpi)));
  layout.pixels.height =
      std::max(1, static_cast<int>(std::lround(height_mm / kMmPerInch * layout.dpi)));
  return layout;
}

}  // namespace

std::optional<Paper> ParsePaper(const std::string& text) {
  const std::string key = Lower(text);
  Paper paper;
  if (key == "auto") return paper;
  for (const StandardSize& size : kStandardSizes) {
    if (key == size.key) {
      paper.kind = Paper::Kind::kNamed;
      paper.name = size.name;
      paper.width_mm = size.short_mm;
      paper.height_mm = size.long_mm;
      return paper;
    }
  }
  // The length test keeps size() - 2 from wrapping around on short text.
  if (key.size() < 3 || key.compare(key.size() - 2, 2, "mm") != 0) return std::nullopt;
  const std::string sides = key.substr(0, key.size() - 2);
  // Splits at the first 'x'; a second one ends up in the height and is rejected there as a
  // non-digit.
  const std::size_t x = sides.find('x');
  if (x == std::string::npos) return std::nullopt;
  const auto width = ParseMillimetres(sides.substr(0, x));
  const auto height = ParseMillimetres(sides.substr(x + 1));
  if (!width || !height) return std::nullopt;
  paper.kind = Paper::Kind::kCustom;
  paper.width_mm = *width;
  paper.height_mm = *height;
  return paper;
}

PageLayout ChoosePageLayout(cv::Size image, const Paper& paper) {
  // A square image counts as portrait.
  const bool landscape = image.width > image.height;
  const auto oriented = [&](const std::string& name, double short_mm, double long_mm) {
    return landscape ? Fill(image, name, long_mm, short_mm) : Fill(image, name, short_mm, long_mm);
  };
  switch (paper.kind) {
    case Paper::Kind::kCustom:
      return Fill(image, "custom", paper.width_mm, paper.height_mm);
    case Paper::Kind::kNamed:
      return oriented(paper.name, paper.width_mm, paper.height_mm);
    case Paper::Kind::kAuto:
      break;
  }
  const double aspect = static_cast<double>(std::max(image.width, image.height)) /
                        std::max(1, std::min(image.width, image.height));
  const StandardSize* nearest = nullptr;
  double nearest_difference = 0.0;
  for (const StandardSize& size : kStandardSizes) {
    // The logarithm measures the ratio of the two aspects, so too long and too short by the same
    // factor weigh the same. An aspect of 1.38 is 0.025 from A4 and 0.064 from Letter; the limit
    // is ln 1.03 = 0.0296, so it becomes A4.
    const double difference = std::abs(std::log(aspect * size.short_mm / size.long_mm));
    if (!nearest || difference < nearest_difference) {
      nearest = &size;
      nearest_difference = difference;
    }
  }
  if (nearest_difference <= std::log1p(kPaperAspectTolerance)) {
    return oriented(nearest->name, nearest->short_mm, nearest->long_mm);
  }
  // Reached only when no standard size is near enough. An image of 800x2400 has aspect 3 and
  // becomes 80x240 mm at 254 dpi.
  if (aspect >= kReceiptAspect) {
    return oriented("receipt", kReceiptWidthMm, kReceiptWidthMm * aspect);
  }
  // The pixel size stays that of the image, so no resampling follows: 1500x1500 pixels make a page
  // of 127x127 mm.
  PageLayout own;
  own.paper = "page";
  own.dpi = 300;
  own.pixels = image;
  own.width_mm = image.width * kMmPerInch / own.dpi;
  own.height_mm = image.height * kMmPerInch / own.dpi;
  return own;
}

}  // namespace rectilux::scan
