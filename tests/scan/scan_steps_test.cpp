// The per-photo steps of rectilux-scan as library calls: reading with a
// reason, the size rule, corners through the turn, the looks, encoding and
// the safe write.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "correct/correct.h"
#include "scan/scan_page.h"
#include "scan/scan_photo.h"
#include "scan/text_scene.h"
#include "support/fixtures.h"

namespace rectilux::scan {
namespace {

using rectilux::testing::TempDir;

std::string ReasonOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& e) {
    std::string text = e.text();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  return "(no failure)";
}

// A PNG signature and IHDR chunk claiming `width` x `height`, no pixels.
std::vector<std::uint8_t> PngHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                 0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (std::uint32_t v : {width, height}) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  }
  for (int v : {8, 2, 0, 0, 0, 0, 0, 0, 0}) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

TEST(ReadPhoto, NamesTheReason) {
  TempDir dir;
  rectilux::testing::WriteFileBytes(dir / "notes.jpg", {'h', 'e', 'l', 'l', 'o', '\n'});
  rectilux::testing::WriteFileBytes(dir / "empty.jpg", {});
  // A HEIF still: size box, "ftyp", brand "heic".
  rectilux::testing::WriteFileBytes(dir / "phone.heic",
                                    {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c',
                                     0, 0, 0, 0,  'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
  rectilux::testing::WriteFileBytes(dir / "huge.png", PngHeader(100000, 100000));
  rectilux::testing::WriteFileBytes(
      dir / "cut.png",
      rectilux::testing::Encode(".png", cv::Mat(50, 50, CV_8UC3, cv::Scalar(1, 2, 3))));
  {
    auto bytes = rectilux::testing::ReadFileBytes(dir / "cut.png");
    bytes.resize(bytes.size() / 2);
    rectilux::testing::WriteFileBytes(dir / "cut.png", bytes);
  }
  struct Case {
    std::string name;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"missing.jpg", "no such file"},
      {"", "is a folder, not a photo"},
      {"notes.jpg", "not an image file, or a format that cannot be read"},
      {"empty.jpg", "empty file"},
      {"phone.heic", "HEIC images are not supported (convert the photo to JPEG first)"},
      {"huge.png", "image is too large (100000 x 100000 pixels)"},
      {"cut.png", "damaged image file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReasonOf([&] { ReadPhoto(dir / c.name); }), c.reason) << c.name;
  }
}

// A JPEG file cut short is read as far as it goes and told apart from a
// whole one, also where a thumbnail's end marker comes before the cut or
// other data follows the image's end.
TEST(ReadPhoto, TellsAJpegCutShort) {
  TempDir dir;
  cv::Mat photo(300, 400, CV_8UC3);
  cv::randu(photo, cv::Scalar::all(0), cv::Scalar::all(255));
  const rectilux::testing::Bytes whole = rectilux::testing::Encode(".jpg", photo);
  const rectilux::testing::Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
  rectilux::testing::Bytes trailed = whole;
  for (char c : std::string("video data after the still")) trailed.push_back(std::uint8_t(c));
  // An APP1 segment holding a tiny JPEG (start and end markers) after SOI.
  const auto with_thumbnail = [](const rectilux::testing::Bytes& b) {
    const rectilux::testing::Bytes app1 = {0xFF, 0xE1, 0x00, 0x08, 0xFF,
                                           0xD8, 0x00, 0x00, 0xFF, 0xD9};
    rectilux::testing::Bytes out(b.begin(), b.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), b.begin() + 2, b.end());
    return out;
  };
  struct Case {
    std::string name;
    rectilux::testing::Bytes bytes;
    bool ends_early;
  };
  const std::vector<Case> cases = {
      {"whole.jpg", whole, false},
      {"cut.jpg", cut, true},
      {"trailed.jpg", trailed, false},
      {"thumb_whole.jpg", with_thumbnail(whole), false},
      {"thumb_cut.jpg", with_thumbnail(cut), true},
  };
  for (const Case& c : cases) {
    rectilux::testing::WriteFileBytes(dir / c.name, c.bytes);
    bool ends_early = !c.ends_early;
    const cv::Mat read = ReadPhoto(dir / c.name, &ends_early);
    EXPECT_EQ(read.size(), photo.size()) << c.name;
    EXPECT_EQ(ends_early, c.ends_early) << c.name;
  }
}

TEST(PageSizeRule, RefusesSmallAndNarrowPages) {
  struct Case {
    cv::Size size;
    std::string reason;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{200, 200}, ""},
      {{199, 900}, "page too small (199 x 900 pixels)"},
      {{900, 199}, "page too small (900 x 199 pixels)"},
      {{200, 1600}, ""},
      {{200, 1601}, "page too narrow (200 x 1601 pixels)"},
      {{4, 3000}, "page too small (4 x 3000 pixels)"},
  };
  for (const Case& c : cases) {
    const std::string got = ReasonOf([&] { CheckPageSize(c.size); });
    EXPECT_EQ(got, c.reason.empty() ? "(no failure)" : c.reason) << c.size;
  }
  // Straighten applies the rule before any warp: a sliver of a photo.
  const cv::Mat photo(400, 400, CV_8UC3, cv::Scalar::all(200));
  const Corners sliver = {cv::Point2d(10, 10), cv::Point2d(14, 10), cv::Point2d(10, 390),
                          cv::Point2d(14, 390)};
  EXPECT_EQ(ReasonOf([&] { Straighten(photo, sliver); }), "page too small (5 x 381 pixels)");
}

// The corners a page reports are where its own top-left, top-right,
// bottom-left and bottom-right pixels come from, whatever the turn: a photo
// with a different colour at each corner of the sheet shows it.
TEST(TurnCorners, CornersFollowTheTurn) {
  cv::Mat photo(500, 600, CV_8UC3, cv::Scalar(90, 90, 90));
  const Corners sheet = {cv::Point2d(100, 80), cv::Point2d(480, 100), cv::Point2d(90, 440),
                         cv::Point2d(500, 420)};
  const cv::Scalar colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  const std::vector<cv::Point> poly = {cv::Point(sheet[0]), cv::Point(sheet[1]),
                                       cv::Point(sheet[3]), cv::Point(sheet[2])};
  cv::fillConvexPoly(photo, poly, cv::Scalar(230, 230, 230));
  for (int k = 0; k < 4; ++k) cv::circle(photo, cv::Point(sheet[k]), 30, colours[k], cv::FILLED);

  for (int turn : {0, 90, 180, 270}) {
    const ScannedPage page = ScanWithCorners(photo, sheet, turn, Look::kPhoto);
    EXPECT_EQ(page.turn, turn);
    const cv::Mat& img = page.image;
    const cv::Point at[4] = {
        {5, 5}, {img.cols - 6, 5}, {5, img.rows - 6}, {img.cols - 6, img.rows - 6}};
    for (int k = 0; k < 4; ++k) {
      // The colour at the output's corner k is the colour at the photo
      // position the page reports for it.
      const cv::Point2d src = page.corners[k];
      int nearest = 0;
      for (int m = 1; m < 4; ++m) {
        if (cv::norm(sheet[m] - src) < cv::norm(sheet[nearest] - src)) nearest = m;
      }
      EXPECT_LT(cv::norm(sheet[nearest] - src), 1e-9) << "turn " << turn << " corner " << k;
      const cv::Vec3b px = img.at<cv::Vec3b>(at[k]);
      EXPECT_LT(cv::norm(cv::Scalar(px[0], px[1], px[2]) - colours[nearest]), 60)
          << "turn " << turn << " corner " << k;
    }
    // The rectilux options take the corners before the turn.
    const std::string expected_rotaft = turn ? " -rotaft=" + std::to_string(turn) : "";
    EXPECT_EQ(RectiluxOptions(page.corners, page.turn),
              "-pos=1,100,80,480,100,90,440,500,420" + expected_rotaft);
  }
}

// A page cut by the frame: its outline runs on beyond the photo's left
// edge, so the straightened page has a part the photo never saw. That part
// takes the colour of the paper beside it (here a fall-off from top to
// bottom) instead of black, writing cut by the edge does not run on into
// it, and what the photo saw is the warp's own. A page inside the photo,
// and the whole photo, are the warp's own throughout.
TEST(Straighten, ThePartOfAPageBeyondThePhotoIsPaper) {
  cv::Mat photo(500, 600, CV_8UC3, cv::Scalar(60, 70, 80));
  const Corners cut = {cv::Point2d(-90, 40), cv::Point2d(520, 60), cv::Point2d(-60, 470),
                       cv::Point2d(540, 450)};
  const Corners inside = {cv::Point2d(40, 40), cv::Point2d(520, 60), cv::Point2d(60, 470),
                          cv::Point2d(540, 450)};
  auto paper_at = [](double y) { return 225.0 - 60.0 * y / 500; };  // grey paper, darker down
  {
    cv::Mat sheet(photo.size(), CV_8U, cv::Scalar(0));
    const std::vector<cv::Point> poly = {cv::Point(-90, 40), cv::Point(520, 60),
                                         cv::Point(540, 450), cv::Point(-60, 470)};
    cv::fillConvexPoly(sheet, poly, cv::Scalar(255));
    for (int y = 0; y < photo.rows; ++y) {
      for (int x = 0; x < photo.cols; ++x) {
        if (sheet.at<std::uint8_t>(y, x))
          photo.at<cv::Vec3b>(y, x) = cv::Vec3b::all(static_cast<std::uint8_t>(paper_at(y)));
      }
    }
    for (int y = 100; y < 420; y += 40) {  // lines of writing, the first ones cut by the edge
      cv::line(photo, cv::Point(y < 260 ? 0 : 80, y), cv::Point(440, y + 2), cv::Scalar::all(20),
               6);
    }
  }
  auto warp = [&](const Corners& c) {
    return correct::WarpToFrame(photo, c, PageSize(c), PixelEdges{},
                                correct::BackgroundColour(0, 0, 0), cv::INTER_LANCZOS4);
  };

  const cv::Mat plain = warp(cut), page = Straighten(photo, cut);
  ASSERT_EQ(page.size(), plain.size());
  const cv::Matx33d to_photo = cv::getPerspectiveTransform(
      std::vector<cv::Point2f>{
          {0, 0}, {page.cols - 1.f, 0}, {0, page.rows - 1.f}, {page.cols - 1.f, page.rows - 1.f}},
      std::vector<cv::Point2f>{cv::Point2f(cut[0]), cv::Point2f(cut[1]), cv::Point2f(cut[2]),
                               cv::Point2f(cut[3])});
  int unseen = 0, far_from_paper = 0, changed_seen = 0;
  for (int y = 0; y < page.rows; ++y) {
    for (int x = 0; x < page.cols; ++x) {
      const cv::Vec3d p = to_photo * cv::Vec3d(x, y, 1);
      const double px = p[0] / p[2], py = p[1] / p[2];
      if (px < -1) {
        ++unseen;
        const double want = paper_at(std::clamp(py, 0.0, 499.0));
        if (std::abs(page.at<cv::Vec3b>(y, x)[1] - want) > 12) ++far_from_paper;
      } else if (px > 8 && page.at<cv::Vec3b>(y, x) != plain.at<cv::Vec3b>(y, x)) {
        ++changed_seen;
      }
    }
  }
  EXPECT_GT(unseen, page.total() / 20);
  EXPECT_EQ(far_from_paper, 0) << "of " << unseen;
  EXPECT_EQ(changed_seen, 0);

  // The share of the outline outside the photo, as the report gives it,
  // against the exact area of the outline clipped to the photo.
  const std::vector<cv::Point2f> outline = {cv::Point2f(cut[0]), cv::Point2f(cut[1]),
                                            cv::Point2f(cut[3]), cv::Point2f(cut[2])};
  const std::vector<cv::Point2f> frame = {{0, 0}, {600, 0}, {600, 500}, {0, 500}};
  std::vector<cv::Point2f> seen_part;
  const double seen_area = cv::intersectConvexConvex(outline, frame, seen_part);
  EXPECT_NEAR(OutsideShare(cut, photo.size()), 1 - seen_area / cv::contourArea(outline), 0.003);
  EXPECT_EQ(OutsideShare(inside, photo.size()), 0);
  EXPECT_EQ(OutsideShare(ImageCorners(photo.cols, photo.rows), photo.size()), 0);

  EXPECT_EQ(cv::norm(Straighten(photo, inside), warp(inside), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(Straighten(photo, ImageCorners(photo.cols, photo.rows)), photo, cv::NORM_INF),
            0);
}

// A page under a shadow that darkens one side to less than half; `block`,
// where not empty, is printed on it first in `colour`.
cv::Mat ShadedPage(const cv::Rect& block = {}, const cv::Scalar& colour = {}) {
  cv::Mat page = rectilux::testing::DrawUprightPage(false, true);
  if (!block.empty()) cv::rectangle(page, block, colour, cv::FILLED);
  cv::Mat shade(page.size(), CV_32F);
  for (int x = 0; x < page.cols; ++x) shade.col(x).setTo(1.0 - 0.6 * x / page.cols);
  cv::Mat f;
  page.convertTo(f, CV_32FC3);
  std::vector<cv::Mat> ch;
  cv::split(f, ch);
  for (cv::Mat& c : ch) c = c.mul(shade);
  cv::merge(ch, f);
  f.convertTo(page, CV_8UC3);
  return page;
}

TEST(Looks, EvenTheShadowKeepInkAndColour) {
  const cv::Mat page = ShadedPage();
  const cv::Rect lit_paper(150, 930, 60, 40), dark_paper(610, 930, 60, 40);
  const cv::Rect mark(40, 40, 50, 50);
  const cv::Rect red(720 - 170, 500 - 20, 80, 40);
  ASSERT_LT(cv::mean(page(dark_paper))[1], 140);  // the shadow is deep

  const cv::Mat doc = ApplyLook(page, Look::kDocument);
  ASSERT_EQ(doc.type(), CV_8UC3);
  EXPECT_GT(cv::mean(doc(lit_paper))[1], 245);
  EXPECT_GT(cv::mean(doc(dark_paper))[1], 245);
  EXPECT_LT(cv::mean(doc(mark))[1], 60);
  const cv::Scalar r = cv::mean(doc(red));
  EXPECT_GT(r[2], 150);  // red stays red
  EXPECT_LT(r[1], 100);

  const cv::Mat grey = ApplyLook(page, Look::kGray);
  ASSERT_EQ(grey.type(), CV_8UC1);
  EXPECT_GT(cv::mean(grey(dark_paper))[0], 245);

  const cv::Mat bw = ApplyLook(page, Look::kBw);
  ASSERT_EQ(bw.type(), CV_8UC1);
  cv::Mat other = (bw != 0) & (bw != 255);
  EXPECT_EQ(cv::countNonZero(other), 0);
  EXPECT_EQ(cv::countNonZero(bw(lit_paper)), lit_paper.area());
  EXPECT_EQ(cv::countNonZero(bw(dark_paper)), dark_paper.area());
  EXPECT_EQ(cv::countNonZero(bw(mark)), 0);
  // The words survive as black strokes in the shaded half too.
  EXPECT_GT(cv::countNonZero(bw(cv::Rect(360, 160, 360, 600)) == 0), 2000);

  const cv::Mat photo = ApplyLook(page, Look::kPhoto);
  EXPECT_EQ(cv::norm(photo, page, cv::NORM_INF), 0);
}

// Light writing on dark paper, a navy card under light falling off to one
// side: the looks keep the paper dark and its colour, the writing light,
// and even out the fall-off; the copy the upright turn reads has dark
// writing on light paper.
TEST(Looks, LightWritingOnDarkPaperStaysLightOnDark) {
  const cv::Mat drawn = rectilux::testing::DrawUprightPage(false, true);
  cv::Mat drawn_grey;
  cv::cvtColor(drawn, drawn_grey, cv::COLOR_BGR2GRAY);
  const cv::Mat ink = drawn_grey < 128;
  cv::Mat page(drawn.size(), CV_8UC3, cv::Scalar(110, 55, 25));
  page.setTo(cv::Scalar::all(235), ink);
  for (int x = 0; x < page.cols; ++x) page.col(x) *= 1.0 - 0.45 * x / page.cols;
  const cv::Rect lit_paper(150, 930, 60, 40), dim_paper(610, 930, 60, 40);
  const cv::Mat paper_mask = ink == 0;
  auto grey_of = [](const cv::Mat& m) {
    cv::Mat g = m;
    if (m.channels() == 3) cv::cvtColor(m, g, cv::COLOR_BGR2GRAY);
    return g;
  };

  for (Look look : {Look::kDocument, Look::kGray}) {
    const cv::Mat out = ApplyLook(page, look);
    const cv::Mat g = grey_of(out);
    const double paper = cv::mean(g, paper_mask)[0], writing = cv::mean(g, ink)[0];
    EXPECT_LT(paper, 90) << LookName(look);
    EXPECT_GT(writing, paper + 100) << LookName(look);
    EXPECT_NEAR(cv::mean(g(lit_paper))[0], cv::mean(g(dim_paper))[0], 8) << LookName(look);
    if (look == Look::kDocument) {
      const cv::Scalar c = cv::mean(out(dim_paper));
      EXPECT_GT(c[0], c[2] + 40);  // navy stays navy
    }
  }
  const cv::Mat bw = ApplyLook(page, Look::kBw);
  EXPECT_GT(cv::countNonZero(bw & ink), 0.8 * cv::countNonZero(ink));
  EXPECT_EQ(cv::countNonZero(bw(lit_paper)) + cv::countNonZero(bw(dim_paper)), 0);

  const cv::Mat even = EvenGrey(page);
  EXPECT_GT(cv::mean(even, paper_mask)[0], 220);
  EXPECT_LT(cv::mean(even, ink)[0], 120);
}

// A band of colour printed across the page, far wider than a stroke, is
// no paper: the document look keeps it its colour to its middle, under the
// shadow too, and the paper round it white; the grey look keeps it grey.
// The black-and-white look cuts a band at a level of its own: a dark band
// with white words on it is black with white words, a tinted fill with
// black words on it white with black words. Taken for paper, a band came
// out white with a rim of its colour, and ragged in black and white.
TEST(Looks, ABandOfColourKeepsItsColour) {
  const cv::Rect band(60, 300, 600, 140);
  const cv::Rect left_middle(120, 340, 60, 60), right_middle(540, 340, 60, 60);
  const cv::Rect paper_below(400, 443, 100, 6);
  for (const cv::Scalar& colour : {cv::Scalar(170, 120, 30), cv::Scalar(90, 40, 40)}) {
    const cv::Mat doc = ApplyLook(ShadedPage(band, colour), Look::kDocument);
    for (const cv::Rect& middle : {left_middle, right_middle}) {
      const cv::Scalar m = cv::mean(doc(middle));
      EXPECT_LT(m[2], 120) << colour << middle;  // not white: little red in it
      EXPECT_GT(m[0], m[2] + 40) << colour << middle;
    }
    EXPECT_GT(cv::mean(doc(cv::Rect(610, 930, 60, 40)))[1], 245) << colour;
    EXPECT_GT(cv::mean(doc(paper_below))[1], 235) << colour;
    const cv::Mat grey = ApplyLook(ShadedPage(band, colour), Look::kGray);
    for (const cv::Rect& middle : {left_middle, right_middle})
      EXPECT_LT(cv::mean(grey(middle))[0], 160) << colour << middle;
    EXPECT_GT(cv::mean(grey(paper_below))[0], 235) << colour;
  }
  // Words on the band, white on navy and black on a pale blue fill.
  struct Case {
    cv::Scalar fill, ink;
    bool black_band;
  };
  for (const Case& c : {Case{cv::Scalar(90, 40, 40), cv::Scalar(245, 245, 245), true},
                        Case{cv::Scalar(235, 205, 160), cv::Scalar(30, 30, 30), false}}) {
    cv::Mat page = ShadedPage(band, c.fill);
    // The shade is already on the page: the words are drawn as lit.
    cv::putText(page, "Sports day", cv::Point(100, 400), cv::FONT_HERSHEY_DUPLEX, 2.0, c.ink, 4,
                cv::LINE_AA);
    const cv::Mat bw = ApplyLook(page, Look::kBw);
    const cv::Mat words = bw(cv::Rect(100, 350, 380, 60));
    const int white = cv::countNonZero(words), black = words.rows * words.cols - white;
    // The words take a fifth of their box or so; the band the rest.
    if (c.black_band) {
      EXPECT_GT(white, words.total() / 10) << c.fill;
      EXPECT_GT(black, words.total() / 2) << c.fill;
      EXPECT_EQ(cv::countNonZero(bw(right_middle)), 0) << c.fill;
    } else {
      EXPECT_GT(black, words.total() / 10) << c.fill;
      EXPECT_GT(white, words.total() / 2) << c.fill;
      EXPECT_EQ(cv::countNonZero(bw(right_middle)), right_middle.area()) << c.fill;
    }
    EXPECT_EQ(cv::countNonZero(bw(paper_below)), paper_below.area()) << c.fill;
  }
}

TEST(Looks, BlankPageStaysWhite) {
  cv::Mat page(600, 450, CV_8UC3, cv::Scalar(205, 210, 215));
  cv::randn(page, cv::Scalar::all(210), cv::Scalar::all(4));
  for (Look look : {Look::kDocument, Look::kBw}) {
    const cv::Mat out = ApplyLook(page, look);
    cv::Mat grey = out;
    if (out.channels() == 3) cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
    EXPECT_GT(cv::mean(grey)[0], 250) << LookName(look);
  }
}

// A page on a dark desk straightened from an outline that lies outside the
// paper at three sides: 2 pixels above the top, 2 left of the left side,
// and turned a little at the right (from 0 to 2.5 pixels outside); the bottom
// lies inside. The document, grey and black-and-white looks show no desk
// along the sides, and ink that touches the bottom over a short stretch
// stays ink.
TEST(Looks, NoSliverOfDeskAlongTheSides) {
  cv::Mat page = rectilux::testing::DrawUprightPage(false, true);
  cv::rectangle(page, cv::Rect(300, page.rows - 40, 60, 40), cv::Scalar(20, 20, 20), cv::FILLED);
  cv::Mat photo(1200, 1000, CV_8UC3, cv::Scalar(45, 60, 80));
  const cv::Point at(140, 100);
  page.copyTo(photo(cv::Rect(at, page.size())));
  const double x0 = at.x - 2, y0 = at.y - 2, x1 = at.x + page.cols, y1 = at.y + page.rows - 4;
  const Corners outline = {cv::Point2d(x0, y0), cv::Point2d(x1, y0), cv::Point2d(x0, y1),
                           cv::Point2d(x1 + 2.5, y1)};

  for (Look look : {Look::kDocument, Look::kGray, Look::kBw}) {
    cv::Mat out = ScanWithCorners(photo, outline, 0, look).image;
    if (out.channels() == 3) cv::cvtColor(out, out, cv::COLOR_BGR2GRAY);
    const int w = out.cols, h = out.rows;
    const cv::Rect sides[3] = {{0, 0, w, 3}, {0, 0, 3, h}, {w - 3, 0, 3, h}};
    for (const cv::Rect& side : sides) {
      EXPECT_EQ(cv::countNonZero(out(side) < 200), 0) << LookName(look) << " side " << side;
    }
    // The ink is at x 302 to 362 of the page as straightened.
    const cv::Rect bottom(0, h - 2, w, 2), around_ink(296, h - 2, 72, 2), ink(305, h - 2, 50, 2);
    EXPECT_EQ(cv::countNonZero(out(bottom) < 200), cv::countNonZero(out(around_ink) < 200))
        << LookName(look);
    EXPECT_LT(cv::mean(out(ink))[0], 80) << LookName(look);
  }
}

TEST(EncodePage, EveryFormatDecodesToThePage) {
  const cv::Mat page = rectilux::testing::DrawUprightPage(true, true);
  for (const std::string format : {"jpg", "png", "tif", "webp"}) {
    const std::vector<std::uint8_t> bytes = EncodePage(page, format, 90);
    const cv::Mat back = cv::imdecode(bytes, cv::IMREAD_COLOR);
    ASSERT_EQ(back.size(), page.size()) << format;
    EXPECT_LT(cv::norm(back, page, cv::NORM_L1) / page.total() / 3, 3.0) << format;
  }
  EXPECT_EQ(ReasonOf([&] { EncodePage(page, "gif", 90); }), "unknown output format \"gif\"");
}

TEST(WritePageFile, WholeOrNotAtAll) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  rectilux::testing::WriteFileBytes(dir / "old.jpg", {9, 9});
  EXPECT_EQ(ReasonOf([&] { WritePageFile(bytes, dir / "old.jpg", false); }),
            dir / "old.jpg" + " exists (--force replaces it)");
  EXPECT_EQ(rectilux::testing::ReadFileBytes(dir / "old.jpg"), (std::vector<std::uint8_t>{9, 9}));
  WritePageFile(bytes, dir / "old.jpg", true);
  EXPECT_EQ(rectilux::testing::ReadFileBytes(dir / "old.jpg"), bytes);
  // Into a "folder" that is a file: nothing is written anywhere.
  const std::string bad = dir / "old.jpg/page.jpg";
  EXPECT_EQ(ReasonOf([&] { WritePageFile(bytes, bad, true); }).rfind("cannot write " + bad, 0), 0u);
}

}  // namespace
}  // namespace rectilux::scan
