// A faint page on a table lit from one end: a paper mask levelled by the
// light, and the page outlined from its print, in place of a fold or a
// printed block that leaves part of the print out.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "find/finder_internal.h"
#include "scene_checks.h"

namespace rectilux::find {
namespace {

using testing::Clutter;
using testing::ClutterPhoto;
using testing::DrawScene;
using testing::ExpectStepMatters;
using testing::FoundJaccard;
using testing::JaccardIndex;
using testing::StepCase;

// A 640 x 480 grey image lit by a ramp from left (dim) to right (bright),
// 60 levels across, with a page `page_step` levels off the surface; the
// page is the rectangle returned.
cv::Mat RampedPage(double page_step, cv::Rect& page) {
  page = cv::Rect(180, 90, 300, 320);
  cv::Mat img(480, 640, CV_8U);
  cv::RNG rng(7);
  for (int y = 0; y < img.rows; ++y) {
    for (int x = 0; x < img.cols; ++x) {
      const double light = 170 + 60.0 * x / img.cols;
      const double v = light + (page.contains({x, y}) ? page_step : 0) + rng.gaussian(1.5);
      img.at<uchar>(y, x) = cv::saturate_cast<uchar>(v);
    }
  }
  // Lines of print, which the fit leaves out.
  for (int y = page.y + 30; y < page.br().y - 30; y += 16) {
    cv::rectangle(img, cv::Rect(page.x + 30, y, page.width - 60, 4), cv::Scalar(40), cv::FILLED);
  }
  return img;
}

// A white sheet printed with rows of words every 14 pixels, across the
// sheet or down it.
cv::Mat PrintedSheet(cv::RNG& rng, int pw, int ph, bool down) {
  cv::Mat page(ph, pw, CV_8UC3, cv::Scalar(236, 238, 240));
  const int along = down ? ph : pw, across = down ? pw : ph;
  for (int r = 40; r < across - 40; r += 14) {
    for (int t = 36; t < along - 36;) {
      const int w = rng.uniform(10, 40);
      const int end = std::min(t + w, along - 36);
      cv::rectangle(page, down ? cv::Rect(r, t, 4, end - t) : cv::Rect(t, r, end - t, 4),
                    cv::Scalar(60, 60, 60), cv::FILLED);
      t += w + rng.uniform(6, 11);
    }
  }
  return page;
}

// The sheet warped onto the photo with its corners at `to` (top left, top
// right, bottom left, bottom right).
void PlaceSheet(cv::Mat& photo, const cv::Mat& sheet, const std::vector<cv::Point2f>& to) {
  const std::vector<cv::Point2f> from = {{0, 0},
                                         {float(sheet.cols), 0},
                                         {0, float(sheet.rows)},
                                         {float(sheet.cols), float(sheet.rows)}};
  const cv::Mat h = cv::getPerspectiveTransform(from, to);
  cv::Mat warped, mask;
  cv::warpPerspective(sheet, warped, h, photo.size(), cv::INTER_LINEAR);
  cv::warpPerspective(cv::Mat(sheet.size(), CV_8U, cv::Scalar(255)), mask, h, photo.size(),
                      cv::INTER_LINEAR);
  warped.copyTo(photo, mask > 128);
}

// A note written on the upper half of a ruled sheet lying on a brown
// table, seen under a slight perspective: the ruled lines run on under the
// writing to the sheet's sides.
ClutterPhoto RuledNote(unsigned state) {
  cv::RNG rng(state);
  const int pw = 420, ph = 580;
  cv::Mat page(ph, pw, CV_8UC3, cv::Scalar(232, 238, 241));
  for (int y = 70; y < ph - 20; y += 18)
    cv::line(page, {0, y}, {pw - 1, y}, cv::Scalar(205, 175, 150), 1, cv::LINE_AA);
  cv::line(page, {52, 0}, {52, ph - 1}, cv::Scalar(160, 160, 225), 1, cv::LINE_AA);
  for (int y = 70 + 18; y < ph / 2; y += 18) {
    for (int x = 62; x < pw - 70;) {
      const int w = rng.uniform(18, 60);
      std::vector<cv::Point> stroke;
      for (int t = 0; t <= w; t += 4) stroke.emplace_back(x + t, y - 2 - rng.uniform(0, 10));
      cv::polylines(page, stroke, false, cv::Scalar(130, 60, 30), 2, cv::LINE_AA);
      x += w + rng.uniform(8, 18);
    }
  }
  const cv::Size size(960, 720);
  cv::Mat photo(size, CV_8UC3, cv::Scalar(45, 80, 125));
  cv::Mat noise(size, CV_8UC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 4);
  photo += noise;
  const std::vector<cv::Point2f> to = {{300, 80}, {680, 100}, {270, 640}, {700, 620}};
  PlaceSheet(photo, page, to);
  cv::GaussianBlur(photo, photo, cv::Size(3, 3), 0.8);
  return {photo, Corners{to[0], to[1], to[2], to[3]}};
}

// A printed sheet lying over another on a lavender carpet with dark
// fibres; its rows run down it, the other's across, turned. Its shadow on
// the sheet below is faint. The page is the upper sheet.
ClutterPhoto TwoSheetsTurned(unsigned state) {
  cv::RNG rng(state);
  const cv::Size size(960, 720);
  cv::Mat photo(size, CV_8UC3, cv::Scalar(175, 130, 145));
  cv::Mat noise(size, CV_8UC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 14);
  photo += noise;
  for (int i = 0; i < 2500; ++i) {
    const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
    cv::ellipse(photo, c, cv::Size(rng.uniform(1, 4), 1), rng.uniform(0, 180), 0, 360,
                cv::Scalar(120, 80, 95), cv::FILLED);
  }
  PlaceSheet(photo, PrintedSheet(rng, 420, 560, false),
             {{60, 250}, {420, 140}, {150, 740}, {510, 630}});
  const std::vector<cv::Point2f> top = {{330, 110}, {870, 90}, {345, 560}, {880, 575}};
  std::vector<cv::Point> shade;
  for (int i : {0, 1, 3, 2}) shade.emplace_back(cv::Point2f(top[i].x - 7, top[i].y + 7));
  cv::Mat dark(size, CV_8U, cv::Scalar(0));
  cv::fillConvexPoly(dark, shade, cv::Scalar(255), cv::LINE_AA);
  cv::GaussianBlur(dark, dark, cv::Size(0, 0), 3);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      photo.at<cv::Vec3b>(y, x) *= 1.0 - 0.12 * dark.at<uchar>(y, x) / 255.0;
  PlaceSheet(photo, PrintedSheet(rng, 560, 460, true), top);
  cv::GaussianBlur(photo, photo, cv::Size(3, 3), 0.8);
  return {photo, Corners{top[0], top[1], top[2], top[3]}};
}

// Share of the mask's marked pixels that agree with the page, over the
// union of both (the Jaccard index of mask and page).
double MaskJaccard(const cv::Mat& mask, const cv::Rect& page) {
  cv::Mat truth = cv::Mat::zeros(mask.size(), CV_8U);
  truth(page).setTo(255);
  cv::Mat both, either;
  cv::bitwise_and(mask, truth, both);
  cv::bitwise_or(mask, truth, either);
  return double(cv::countNonZero(both)) / std::max(1, cv::countNonZero(either));
}

// The light changes by six times the page's step across the photo, so no
// single grey threshold separates page and surface; the levelled mask does,
// for a page a little brighter or a little darker than the surface. With
// no page the fit finds no step and gives no mask.
TEST(LevelledPaperMask, SeparatesAFaintPageUnderALightRamp) {
  const FinderParams p;
  for (double step : {10.0, -10.0}) {
    cv::Rect page;
    const cv::Mat img = RampedPage(step, page);
    cv::Mat blurred;
    cv::GaussianBlur(img, blurred, cv::Size(0, 0), p.mask_blur);
    const std::vector<cv::Mat> masks = detail::LevelledPaperMasks(blurred, p);
    ASSERT_EQ(masks.size(), 1u) << step;
    const cv::Mat& mask = masks[0];
    // Lines of print are holes in the mask; the region step outlines it.
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    cv::Mat filled = cv::Mat::zeros(mask.size(), CV_8U);
    cv::drawContours(filled, contours, -1, cv::Scalar(255), cv::FILLED);
    EXPECT_GE(MaskJaccard(filled, page), 0.95) << step;
    cv::Mat otsu;
    cv::threshold(blurred, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (step < 0) cv::bitwise_not(otsu, otsu);
    EXPECT_LT(MaskJaccard(otsu, page), 0.7) << step;
  }
  cv::Rect page;
  const cv::Mat bare = RampedPage(0.0, page)(cv::Rect(0, 0, 640, 80)).clone();
  EXPECT_TRUE(detail::LevelledPaperMasks(bare, p).empty());
}

// A letter folded in three on a table nearly its colour, lit from one
// end: a fold facet or a printed block wins without the two steps.
TEST(PrintPage, FoldedLetterUnderUnevenLight) {
  FinderParams without_mask, without_page, without_like, without_settle, neither;
  without_mask.level_iterations = 0;
  without_page.print_page = false;
  // The print page's own outline scores too low here; a hypothesis with
  // nearly its outline takes its place.
  without_like.page_like_top = 0;
  // The print page's sides pushed out from the first rows beyond the
  // print, still in its blur, stop there.
  without_settle.page_settle_de = 1e9;
  // The page's print closes into two blocks, the blank band between them
  // wider than the closing; the smaller one, near the larger, joins it.
  FinderParams without_join;
  without_join.page_join_gap = 0;
  neither.level_iterations = 0;
  neither.print_page = false;
  // A faint band taken in beyond a side brings scene 11 near the page
  // without some of these steps; it is off in every set without a step, so
  // that each step is measured on its own.
  for (FinderParams* p :
       {&without_mask, &without_page, &without_like, &without_settle, &without_join, &neither})
    p->band_faint_step = 0;
  struct Case {
    unsigned state;
    const FinderParams* without;  // the step the scene needs
  };
  for (const Case& c : {Case{11, &without_mask}, Case{5, &without_page}, Case{20, &without_page},
                        Case{32, &without_page}, Case{11, &without_like}, Case{15, &without_settle},
                        Case{6, &without_join}}) {
    const ClutterPhoto photo = DrawScene(Clutter::FoldedLetter, c.state);
    EXPECT_LT(FoundJaccard(photo, neither), 0.8) << c.state;
    EXPECT_LT(FoundJaccard(photo, *c.without), 0.8) << c.state;
    EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95) << c.state;
  }
}

// A receipt's print runs close to its sides, and the outline of the print
// wins. Its sides move out over the blank margin, the receipt's paper, to
// its own faint sides: a bluer white against a cream table.
TEST(PrintPage, SidesMoveOverTheMarginToThePagesFaintSides) {
  const ClutterPhoto photo = DrawScene(Clutter::Receipt, 20);
  FinderParams without;
  without.margin_push = false;
  EXPECT_LT(FoundJaccard(photo, without), 0.9);
  EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95);
}

// Columns of figures packed along a receipt's long side: the rows just
// inside the side are more print than paper, and the margin's white is
// lighter than any colour they hold. Matched against the paper deeper in,
// the margin is the receipt's paper and the side moves out over it.
TEST(PrintPage, PrintPackedAlongASideDoesNotHideThePaper) {
  FinderParams without;
  without.margin_paper_deep = 0;
  for (const StepCase& c : {StepCase{Clutter::Receipt, 11, &without, 0.85, 0.95},
                            StepCase{Clutter::Receipt, 43, &without, 0.85, 0.95},
                            StepCase{Clutter::Receipt, 51, &without, 0.85, 0.9}})
    ExpectStepMatters(c);
}

// On a white page on a white table a coloured block has the sharpest sides
// in the photo and wins, leaving most of the page's print out. The page
// from print takes its place though its faint sides score below the
// credible minimum, and the answer is as credible as the block was.
TEST(PrintPage, AWinnerLeavingMostOfThePrintOutGivesWay) {
  const ClutterPhoto photo = DrawScene(Clutter::WhiteOnWhite, 7);
  FinderParams without;
  without.page_left_most = 2;    // never
  without.cut_light_weight = 1;  // which also finds the block's side crossing print
  EXPECT_LT(FoundJaccard(photo, without), 0.8);
  FinderDebug debug;
  const std::optional<FoundPage> page = FindPageWithConfidence(photo.image, {}, &debug);
  ASSERT_TRUE(page.has_value());
  EXPECT_GE(JaccardIndex(page->corners, photo.corners), 0.95);
  ASSERT_GE(debug.winner, 0);
  EXPECT_LT(debug.scores[debug.winner], FinderParams{}.min_score);
  EXPECT_GE(debug.score, FinderParams{}.min_score);
  EXPECT_GT(page->confidence, 0.0);
}

// A page of coloured blocks on a white table: a green block, with sharp
// sides and a colour unlike everything around it, looks a whole sheet
// and wins. Its paper is saturated and the print page around it is light
// paper of little colour: the block gives way to the page.
TEST(PrintPage, AColouredBlockOnThePageGivesWay) {
  FinderParams without;
  without.block_chroma = 0;
  ExpectStepMatters(StepCase{Clutter::WhiteOnWhite, 6, &without, 0.2, 0.7});
}

// The same with a dark block of little colour (lightness 100 of 255,
// chroma 18): dark paper meeting the light page across every side looks
// a whole sheet too, and gives way to the page, which scores 0.62 of it.
// A dark heading bar on a page filling the photo stays (see FillFrame):
// its print page, with no sides to score, has 0.27 of the bar's score.
TEST(PrintPage, ADarkBlockOnThePageGivesWay) {
  FinderParams without;
  without.block_dark = 0;
  ExpectStepMatters(StepCase{Clutter::WhiteOnWhite, 49, &without, 0.2, 0.95});
}

// A narrow receipt on a table of nearly its colour: the best outline
// hugs the print, and the receipt's blank margin, of the receipt's paper,
// lies outside it. The print page holds the same print with the margin
// around it and takes the winner's place.
TEST(PrintPage, AWinnerHuggingThePrintGivesWayToThePageWithItsMargin) {
  FinderParams without;
  without.margin_page_ratio = 0;
  // The margin judged against the paper deeper in moves these receipts'
  // sides out as well; the step is measured without it.
  without.margin_paper_deep = 0;
  for (unsigned state : {3u, 10u}) {
    const ClutterPhoto photo = DrawScene(Clutter::Receipt, state);
    EXPECT_LT(FoundJaccard(photo, without), 0.85) << state;
    EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95) << state;
  }
}

// A page on a tiled floor whose sides run along the grout: no line or
// region outlines it, and the grout, marked as print, closes with the
// page's print into a block as large as the photo. Left out of the print
// page's blocks, the grout no longer hides the page: a net spanning the
// photo (tiles 7), or broken into pieces, each a long thin line or a
// sparse net (a held sheet over tiles, 3).
TEST(PrintPage, TheGroutOfFloorTilesIsNotPrint) {
  FinderParams without_net;
  without_net.page_grid_span = 0;
  without_net.page_line_len = 0;
  FinderParams without_pieces;
  without_pieces.page_line_len = 0;
  struct Case {
    Clutter kind;
    unsigned state;
    const FinderParams* without;
  };
  for (const Case& c :
       {Case{Clutter::Tiles, 7, &without_net}, Case{Clutter::HeldOverTiles, 3, &without_pieces}}) {
    const ClutterPhoto photo = DrawScene(c.kind, c.state);
    EXPECT_LT(FoundJaccard(photo, *c.without), 0.5) << c.state;
    EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95) << c.state;
  }
  // Thick grout broken into short pieces beside the page's side: left out
  // of the print the page's sides are judged against (rule_len), it no
  // longer makes the print page's side run through print (held over tiles
  // 38, with the page's tables left out of its blocks as well: with them
  // the print page holds the whole page).
  FinderParams long_rules;
  long_rules.rule_len = 0.15;
  long_rules.page_table_border = 0;
  long_rules.sheet_ratio = 0;          // the grout stopping at the page's sides
  long_rules.complete_print_hold = 0;  // the print page completed
  const ClutterPhoto held = DrawScene(Clutter::HeldOverTiles, 38);
  EXPECT_LT(FoundJaccard(held, long_rules), 0.5);
  EXPECT_GE(FoundJaccard(held, FinderParams{}), 0.95);
}

// A printed table is a net of thin lines too, but closed by its frame:
// it stays in the page's blocks. Left out, it leaves a gap between the
// blocks above and below it too wide to join, and the print page holds
// only part of a folded letter on a white table.
TEST(PrintPage, APrintedTableIsThePagesPrint) {
  FinderParams without;
  without.page_table_border = 0;
  for (const StepCase& c : {StepCase{Clutter::FoldedLetter, 38, &without, 0.8, 0.9},
                            StepCase{Clutter::FoldedLetter, 50, &without, 0.8, 0.9}})
    ExpectStepMatters(c);
}

// The arm holding a sheet is coloured, and coloured areas join the print
// (a coloured bar between paragraphs): the arm then closes with the
// page's print into a block running out to the frame. An area reaching
// the frame is ground or a hand and is left out.
TEST(PrintPage, TheArmHoldingASheetIsNotABlockOfIt) {
  // With the arm in its block, the print page crosses the winner; the
  // step is measured without the crossing rule (cross_ratio).
  FinderParams without;
  without.page_blob_frame = false;
  without.cross_ratio = 0;
  // The winner then runs out of the frame through the arm, and the credit
  // for a page cut by the frame finds the sheet too.
  without.frame_cut_w = 0;
  // An arm barely above the chroma threshold is speckled: closed first,
  // it is one area reaching the frame.
  FinderParams speckled;
  speckled.page_blob_close = 1;
  for (const StepCase& c : {StepCase{Clutter::HeldOverTiles, 12, &without, 0.5, 0.95},
                            StepCase{Clutter::HeldOverTiles, 5, &speckled, 0.8, 0.95}})
    ExpectStepMatters(c);
}

// A winner running on past the page over the floor, along a grout line,
// gives way to the print page inside it, as the rest of it is of the
// floor's colour just outside it, even where the tiles are nearly of the
// paper's colour. A page with a dark band along one side
// keeps its band: the band differs from the table around the page.
TEST(PrintPage, AWinnerRunningOnOverTheGroundGivesWay) {
  // Grout stopping at the page's sides also lets a ruled sheet under the
  // page give way (sheet_ratio); the step is measured without it.
  FinderParams without;
  without.ground_ratio = 0;
  without.sheet_ratio = 0;
  // Nor with the credit for a page cut by the frame, which on light tiles
  // finds the page as well.
  without.frame_cut_w = 0;
  FinderParams any_colour;
  any_colour.ground_de = 1e9;
  const ClutterPhoto held = DrawScene(Clutter::HeldOverTiles, 3);
  EXPECT_LT(FoundJaccard(held, without), 0.5);
  EXPECT_GE(FoundJaccard(held, FinderParams{}), 0.95);
  // Light tiles nearly of the paper's colour, a page scoring a quarter of
  // the winner, and grout running up to the page's sides.
  const ClutterPhoto light = DrawScene(Clutter::HeldOverTiles, 28);
  FinderParams strict = without;
  strict.ground_ratio = 0.6;
  FinderParams paper_ground = without;
  paper_ground.ground_ratio = FinderParams{}.ground_ratio;
  paper_ground.ground_paper = 0.2;
  paper_ground.ground_grain = 0;
  for (const FinderParams* w : {&without, &strict, &paper_ground}) {
    EXPECT_LT(FoundJaccard(light, *w), 0.5);
  }
  EXPECT_GE(FoundJaccard(light, FinderParams{}), 0.95);
  // Tiles of the paper's colour: the rest of the winner is told from the
  // page's blank margin by its grout, marked as densely as the floor
  // around the winner.
  FinderParams blank_only;
  blank_only.ground_grain = 0;
  blank_only.sheet_ratio = 0;
  blank_only.frame_cut_w = 0;
  for (unsigned state : {56u, 60u}) {
    const ClutterPhoto white = DrawScene(Clutter::HeldOverTiles, state);
    EXPECT_LT(FoundJaccard(white, blank_only), 0.5) << state;
    EXPECT_GE(FoundJaccard(white, FinderParams{}), 0.95) << state;
  }
  // The band extension finds this band again from the white part when
  // it looks past the band's picture; that is left out here.
  const ClutterPhoto band = DrawScene(Clutter::DarkBand, 1);
  FinderParams any_colour_one_route = any_colour;
  any_colour_one_route.band_back_flat = false;
  EXPECT_LT(FoundJaccard(band, any_colour_one_route), 0.8);
  EXPECT_GE(FoundJaccard(band, FinderParams{}), 0.95);
}

// A sheet partly over another, on a coloured table: the print page takes
// in both sheets' print, but the winner meets the table or the other
// sheet's edge across every side and keeps its place.
TEST(PrintPage, AWholeSheetKeepsItsPlaceBeforeAnotherSheetsPrint) {
  const ClutterPhoto photo = DrawScene(Clutter::SecondSheet, 10);
  FinderParams without;
  without.page_sheet_de = 0;
  without.page_row_turn = 0;  // the other sheet's rows are turned as well
  EXPECT_LT(FoundJaccard(photo, without), 0.9);
  EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95);
}

// A held sheet cut by the frame, whose winner is its lower part up to the
// border of a printed table (held and cut 52): the table beyond that side
// is mostly print, and the few samples between its lines are darker than
// the paper, which made the winner look like a whole sheet meeting another
// colour on every side. A side with mostly print beyond it shows no
// sheet's edge, and the print page takes the winner's place.
TEST(PrintPage, ASideAlongAPrintedTableIsNoSheetsEdge) {
  FinderParams without;
  without.page_sheet_paper = 0;
  without.frame_cut_w = 0;  // the credit for a sheet cut by the frame finds it too
  // Against the whole page, part of which lies beyond the frame.
  ExpectStepMatters(StepCase{Clutter::HeldCut, 52, &without, 0.7, 0.8});
}

// Print on a rug closes with the ground's pattern into a block as large as
// the photo, which scores far below the page found on its own sides: the
// page stays.
TEST(PrintPage, PatternedGroundDoesNotOutlineAPage) {
  for (unsigned state : {1u, 3u, 5u}) {
    const ClutterPhoto photo = DrawScene(Clutter::PawsOnRug, state);
    EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95) << state;
  }
}

// A folded letter on a table of nearly its colour: the winner is a fold
// facet or a column of coloured bars, and the print page around it scores
// far below it. A winner with a side running through the page's print
// gives way to a page scoring a fifth of it (folded letter 16, 34), and
// the page's margin is judged against the paper between the winner's
// coloured bars, not their colour (folded letter 33), and with its
// lightness counting half, as the facets face the light at different
// angles (folded letter 37). For the same reason a fold with a line of
// text running along just beyond it runs through the print even where the
// paper beyond is lighter or darker (folded letter 19, white on white 15).
// On a ruled sheet, the sheet's ruled lines are not the page's print, and
// a winner whose side crosses them keeps its place (on a sheet 12), also
// where the sheet is darker paper with sparse marks beyond the page.
TEST(PrintPage, AWinnerRunningThroughThePrintGivesWay) {
  FinderParams no_cut;
  no_cut.page_ratio_cut = 0;
  FinderParams whole_paper;
  whole_paper.ring_plain = false;
  whole_paper.page_light_weight = 1;  // which would also let its margin pass
  FinderParams with_rules;
  with_rules.rule_len = 0;
  FinderParams full_light;
  full_light.page_light_weight = 1;
  FinderParams full_cut_light;
  full_cut_light.cut_light_weight = 1;
  full_cut_light.page_enclose_grow = 1;  // which also rescues both pages
  FinderParams any_row;
  any_row.cut_light_row = 0;
  // The ruled-sheet rule finds on a sheet 12 too, where the page takes up
  // 0.73 of the winner, and so does the credit for a page cut by the frame,
  // which leaves that winner (the page and the sheet's strip below it, out
  // to the frame) its uncredited score in these rules: these two measure
  // the cut alone.
  with_rules.sheet_area = 0.7;
  any_row.sheet_area = 0.7;
  with_rules.frame_cut_w = 0;
  any_row.frame_cut_w = 0;
  for (const StepCase& c : {StepCase{Clutter::FoldedLetter, 16, &no_cut, 0.8, 0.95},
                            StepCase{Clutter::FoldedLetter, 34, &no_cut, 0.6, 0.95},
                            StepCase{Clutter::FoldedLetter, 33, &whole_paper, 0.65, 0.95},
                            StepCase{Clutter::FoldedLetter, 37, &full_light, 0.85, 0.95},
                            StepCase{Clutter::FoldedLetter, 19, &full_cut_light, 0.6, 0.95},
                            StepCase{Clutter::WhiteOnWhite, 15, &full_cut_light, 0.5, 0.95},
                            StepCase{Clutter::OnSheet, 12, &any_row, 0.5, 0.7},
                            StepCase{Clutter::OnSheet, 12, &with_rules, 0.5, 0.7}})
    ExpectStepMatters(c);
}

// The print page of a folded letter on a white table scores little, as
// the letter's sides are faint, against a fold facet's crisp fold lines:
// a tenth to a fifth of it (folded letter 30 and 40). A facet running
// through the print still gives way to it.
TEST(PrintPage, AFoldFacetGivesWayToAPrintPageScoringATenthOfIt) {
  FinderParams a_fifth;
  a_fifth.page_ratio_cut = 0.2;
  for (const StepCase& c : {StepCase{Clutter::FoldedLetter, 30, &a_fifth, 0.8, 0.9},
                            StepCase{Clutter::FoldedLetter, 40, &a_fifth, 0.6, 0.9}})
    ExpectStepMatters(c);
}

// The winner lies across or beside the page: a bright floor tile beside a
// held sheet (held over tiles 16), a strip of window across a sheet held
// before it (before window 25), a coloured box beside a sheet held partly
// out of the photo (held cut 21). It holds little of the page's print and
// gives way to the print page.
TEST(PrintPage, AWinnerCrossingThePageGivesWay) {
  FinderParams without;
  without.cross_ratio = 0;
  // The print page completed finds the sheet before the window as well;
  // the step is measured without it.
  without.complete_print_hold = 0;
  for (const StepCase& c : {StepCase{Clutter::HeldOverTiles, 16, &without, 0.25, 0.8},
                            StepCase{Clutter::BeforeWindow, 25, &without, 0.25, 0.8},
                            StepCase{Clutter::HeldCut, 21, &without, 0.25, 0.8}})
    ExpectStepMatters(c);
}

// A quad of floor grout around a held sheet, one side running across the
// sheet along the arm holding it: it holds three quarters of the page's
// print, but the page takes up a sixth of it. Mostly ground, it gives way
// to the print page, as a page's own outline leaves none of its print
// out.
TEST(PrintPage, AWinnerMostlyOfGroundGivesWayThoughItHoldsMostOfThePrint) {
  FinderParams without;
  without.cross_ground = 0;
  without.complete_opposite = 0;  // moving the arm's side onto the page's finds it as well
  ExpectStepMatters(StepCase{Clutter::HeldOverTiles, 29, &without, 0.3, 0.95});
}

// A page lying on a ruled sheet of nearly its paper: the sheet's sides
// outscore the page's faint ones, at times more than five times over (on
// a sheet 15). The sheet's print is its ruled lines alone, which stop
// at the page's sides, and it gives way to the page (on a sheet 1, 20,
// 29). A page reaching over the sheet's side, an eighth of it beyond, gives
// way too (on a sheet 5), as does a winner of the page and the sheet's
// strip below it, the page 0.73 of it (on a sheet 12). Lines running on
// across a side of the hypothesis are no sheet under a page: a held
// sheet's printed table crossing the side of a hypothesis over the print
// above it (held over tiles 34), and the ruled lines of a sheet running on
// under handwriting on its upper half, where the sheet keeps its place.
TEST(PrintPage, ARuledSheetUnderThePageGivesWay) {
  FinderParams no_sheet;
  no_sheet.sheet_ratio = 0;
  FinderParams any_cross;
  any_cross.sheet_cross = 1e9;
  any_cross.sheet_area = 0.7;  // at 0.8 the held page itself, scoring more, passes
  // The page's faint sides may score under a fifth of the sheet's.
  FinderParams a_fifth;
  a_fifth.sheet_ratio = 0.2;
  FinderParams all_inside;
  all_inside.sheet_inside = 0.9;
  FinderParams smaller;
  smaller.sheet_area = 0.7;
  smaller.frame_cut_w = 0;  // see AWinnerRunningThroughThePrintGivesWay
  for (const StepCase& c : {StepCase{Clutter::OnSheet, 1, &no_sheet, 0.5, 0.95},
                            StepCase{Clutter::OnSheet, 20, &no_sheet, 0.5, 0.95},
                            StepCase{Clutter::OnSheet, 29, &no_sheet, 0.5, 0.95},
                            StepCase{Clutter::OnSheet, 15, &a_fifth, 0.5, 0.95},
                            StepCase{Clutter::OnSheet, 5, &all_inside, 0.5, 0.95},
                            StepCase{Clutter::OnSheet, 12, &smaller, 0.8, 0.95},
                            StepCase{Clutter::HeldOverTiles, 34, &any_cross, 0.75, 0.95}})
    ExpectStepMatters(c);
  for (unsigned state : {1u, 2u, 3u})
    EXPECT_GE(FoundJaccard(RuledNote(state), FinderParams{}), 0.95) << state;
}

// A rug's pattern is outlined in dark marks, which close with the page's
// print into a block as large as the photo. Marks amid coloured ground are
// no print of a page: the print page is the page's, and it takes the place
// of an outline taking in the paws on its top (paws on a rug 17, 40).
TEST(PrintPage, MarksAmidColouredGroundAreNotPrint) {
  FinderParams without;
  without.page_plain_share = 0;
  without.complete_opposite = 0;  // moving the top off the paws finds paws on a rug 40 too
  for (const StepCase& c : {StepCase{Clutter::PawsOnRug, 17, &without, 0.8, 0.95},
                            StepCase{Clutter::PawsOnRug, 40, &without, 0.85, 0.9}})
    ExpectStepMatters(c);
}

// The print of two overlapping sheets closes into one print page, which
// holds the upper sheet and adds the lower one's print and paper. Its rows
// are turned against the upper sheet's: another sheet's, and the upper
// sheet keeps its place.
TEST(PrintPage, RowsTurnedAgainstTheWinnersAreAnotherSheets) {
  FinderParams without;
  without.page_row_turn = 0;
  const ClutterPhoto photo = TwoSheetsTurned(1);
  EXPECT_LT(FoundJaccard(photo, without), 0.7);
  EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95);
}

// The four corners kept on the outline of the print may cut a corner of
// it off (a title line at one end, a coloured bar along the bottom of a
// folded letter); the sides then move out to hold all of it (folded
// letter 14, 17; a held sheet cut by the frame, held cut 35). A move
// adding more than page_enclose_grow of the outline's area means the
// corners kept do not lie on the page's sides (the two columns of a
// receipt, a second sheet's print), and the outline stays: else receipt
// 28 has no page, and the answer on second sheet 40 reaches over both.
TEST(PrintPage, TheOutlineOfThePrintHoldsAllOfIt) {
  FinderParams no_move;
  no_move.page_enclose_grow = 1;
  no_move.frame_cut_w = 0;  // the credit for a sheet cut by the frame finds held cut 35 too
  FinderParams any_move;
  any_move.page_enclose_grow = 1e9;
  any_move.page_row_turn = 0;  // the second sheet's rows are turned as well
  for (const StepCase& c : {StepCase{Clutter::FoldedLetter, 14, &no_move, 0.5, 0.75},
                            StepCase{Clutter::FoldedLetter, 17, &no_move, 0.6, 0.85},
                            StepCase{Clutter::HeldCut, 35, &no_move, 0.7, 0.9},
                            StepCase{Clutter::Receipt, 28, &any_move, 0.5, 0.9},
                            StepCase{Clutter::SecondSheet, 40, &any_move, 0.75, 0.9}})
    ExpectStepMatters(c);
}

// A short title line at one end of a white page on white makes the
// outline of its print cut a corner off, through the print: the rotated
// box around the print holds all of it and takes the winner's place
// (white on white 37). The box stands only where what it adds to the
// outline is the page's paper: held before a window, the print of the
// page and the lines of the window frame make a box reaching over the
// window and the arm (before window 16), and beside a second sheet a box
// over both sheets (second sheet 40).
TEST(PrintPage, TheBoxAroundThePrintTakesInACornerCutOff) {
  FinderParams no_box;
  no_box.page_box = 0;
  no_box.page_enclose_grow = 1;  // which holds the title line nearly as well
  FinderParams any_box;
  any_box.page_box = 1e-6;
  // The rows of print the box adds are turned against the winner's as well.
  any_box.page_row_turn = 0;
  for (const StepCase& c : {StepCase{Clutter::WhiteOnWhite, 37, &no_box, 0.5, 0.95},
                            StepCase{Clutter::BeforeWindow, 16, &any_box, 0.75, 0.95},
                            StepCase{Clutter::SecondSheet, 40, &any_box, 0.75, 0.9}})
    ExpectStepMatters(c);
}

// A short title line at the top of a folded letter: the corner kept on
// its end skews the outline's top side 17 to 25 degrees off the rows of
// print below it, and the print page leaves a wedge of the page out. Laid
// along those rows, through the title, the outline holds the page's top
// and takes the fold facet's place (folded letter 35, 23, 50).
TEST(PrintPage, TheOutlineRunsAlongTheRowsOfPrint) {
  FinderParams without;
  without.page_row_side = 0;
  without.page_ratio_cut = 0.2;  // a print page scoring a tenth gains part of the way too
  for (const StepCase& c : {StepCase{Clutter::FoldedLetter, 35, &without, 0.5, 0.85},
                            StepCase{Clutter::FoldedLetter, 23, &without, 0.85, 0.9},
                            StepCase{Clutter::FoldedLetter, 50, &without, 0.65, 0.75}})
    ExpectStepMatters(c);
}

// A blurred receipt on a table of its own colour: no outline reaches the
// least credible score, but the print shows where the receipt lies, and
// the print page is the answer, with a confidence of 0. A ground marked
// all over (dark scratches on a blue cover) still gives no page.
TEST(PrintPage, APageShowingOnlyItsPrintIsFound) {
  const ClutterPhoto receipt = DrawScene(Clutter::Receipt, 28);
  FinderParams without;
  without.print_alone = 0;
  EXPECT_FALSE(FindPage(receipt.image, without).has_value());
  const std::optional<FoundPage> found = FindPageWithConfidence(receipt.image);
  ASSERT_TRUE(found.has_value());
  EXPECT_GE(JaccardIndex(found->corners, receipt.corners), 0.9);
  EXPECT_EQ(found->confidence, 0.0);

  cv::Mat cover(720, 960, CV_8UC3, cv::Scalar(120, 80, 40));
  cv::RNG rng(3);
  cv::randn(cover, cv::Scalar::all(0), cv::Scalar::all(6));
  cover += cv::Scalar(120, 80, 40);
  for (int i = 0; i < 900; ++i) {
    const cv::Point a(rng.uniform(0, cover.cols), rng.uniform(0, cover.rows));
    const cv::Point b = a + cv::Point(rng.uniform(-25, 25), rng.uniform(-25, 25));
    cv::line(cover, a, b, cv::Scalar(70, 30, 10), rng.uniform(1, 3), cv::LINE_AA);
  }
  EXPECT_FALSE(FindPage(cover, FinderParams{}).has_value());
}

}  // namespace
}  // namespace rectilux::find
