// The page finder's second look at its best hypotheses: sides moved onto
// lines the orientation cap left out or onto the positions of a sweep of
// the side, the paper test for a side moved outwards, and the preference
// for a page nested in a larger outline.
#include <gtest/gtest.h>

#include "scene_checks.h"

namespace rectilux::find {
namespace {

using testing::Clutter;
using testing::ClutterPhoto;
using testing::DrawScene;
using testing::FoundJaccard;

struct Case {
  Clutter kind;
  unsigned state;
};

// Held sheets and a page under paws: a hand or a paw breaks one side, and
// on a textured rug or floor that side's line loses its place among the
// lines the quads are made of. The best hypothesis then ends at a printed
// block or takes in the paws; moving its weak side onto the left-out line
// finds the page.
TEST(SideCompletion, FindsThePageWhoseSideLineWasLeftOut) {
  FinderParams without;
  without.complete_top = 0;
  // The print extension, the page from print and the credit for a page
  // cut by the frame find some of these pages too; the completion is
  // measured on its own.
  without.print_extend = false;
  without.print_page = false;
  without.frame_cut_w = 0;
  for (const Case& c : {Case{Clutter::Outdoors, 9}, Case{Clutter::Outdoors, 10},
                        Case{Clutter::PawsOnRug, 6}, Case{Clutter::PawsOnRug, 10},
                        Case{Clutter::BeforeWindow, 1}, Case{Clutter::HeldOverTiles, 1}}) {
    const ClutterPhoto photo = DrawScene(c.kind, c.state);
    const std::string name = testing::ClutterName(c.kind) + "_" + std::to_string(c.state);
    EXPECT_LT(FoundJaccard(photo, without), 0.8) << name;
    EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95) << name;
  }
}

// Paws over a page's top side: the best outline's top runs along the edge
// of a paw, at a steep angle to the page's bottom side, and the page's own
// top is a line of the pool in the bottom side's direction, left out by the
// print rows parallel to it. Moved onto the lines in the opposite side's
// direction too, the top finds it.
TEST(SideCompletion, TriesTheOppositeSidesDirectionForASkewedSide) {
  FinderParams without;
  without.complete_opposite = 0;
  for (unsigned state : {8u, 14u, 20u, 42u}) {
    const ClutterPhoto photo = DrawScene(Clutter::PawsOnRug, state);
    EXPECT_LT(FoundJaccard(photo, without), 0.85) << state;
    EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95) << state;
  }
}

// A page on a larger ruled sheet: the page's top side over the sheet is a
// faint step among the sheet's ruled lines and yields no line of its own,
// so the best outline takes in a band of the sheet. Swept along its normal,
// the side finds the step that runs along its whole length.
TEST(SideCompletion, SweepsASideWithoutALineSegment) {
  const ClutterPhoto photo = DrawScene(Clutter::OnSheet, 19);
  FinderParams without;
  without.sweep_keep = 0;
  without.neutral_k = 0;    // its lines find the step as well
  without.frame_cut_w = 0;  // and so does the credit for a sheet cut by the frame
  EXPECT_LT(FoundJaccard(photo, without), 0.8);
  EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95);
}

// Each rule below on its own: with strong bright sides free to move
// outwards, only that rule keeps the page.
FinderParams StrongSidesMove() {
  FinderParams p;
  p.complete_strong = 2;
  p.sweep_keep = 0;  // moves onto pool lines only
  return p;
}

// Over a tiled floor, grout lines beyond a held sheet's sides score higher
// once the sides move onto them (a larger quad); the strips they would take
// in are tile, not paper, so the sides stay. A page on a tiled floor loses to the
// outline of a block of tiles around it, which is larger and as sharp; the
// brighter page nested in it, apart from its outline, wins.
TEST(SideCompletion, EachRuleKeepsThePage) {
  struct RuleCase {
    const char* rule;
    Clutter kind;
    unsigned state;
    void (*turn_off)(FinderParams&);
    double without_below;
  };
  const RuleCase cases[] = {
      {"paper ground", Clutter::HeldOverTiles, 2,
       [](FinderParams& p) { p.complete_paper_de = 1e9; }, 0.9},
      {"nested page", Clutter::Tiles, 8, [](FinderParams& p) { p.nest_ratio = 0; }, 0.5}};
  for (const RuleCase& c : cases) {
    const ClutterPhoto photo = DrawScene(c.kind, c.state);
    FinderParams without = StrongSidesMove();
    c.turn_off(without);
    // The neutral grey image finds the tiles page as well, and so do the
    // print page inside a winner running on over the tiles and the page
    // the grout stops at; each rule is measured without them.
    without.neutral_k = 0;
    without.ground_ratio = 0;
    without.sheet_ratio = 0;
    EXPECT_LT(FoundJaccard(photo, without), c.without_below) << c.rule;
    EXPECT_GE(FoundJaccard(photo, StrongSidesMove()), 0.95) << c.rule;
  }
}

// A page on a larger sheet: the page's strong side next to the sheet,
// moved outwards onto the sheet's edge, would take in a strip of paper
// and give a larger quad half page, half sheet.
TEST(SideCompletion, MovesAStrongBrightSideInwardsOnly) {
  const ClutterPhoto photo = DrawScene(Clutter::OnSheet, 54);
  EXPECT_LT(FoundJaccard(photo, StrongSidesMove()), 0.6);
  EXPECT_GE(FoundJaccard(photo, FinderParams{}), 0.95);
}

// The print page's sides are drawn along its print, and the page's own
// faint sides are lines just beyond them. Ranked below the best
// hypotheses, it is completed as well: a page under paws on a rug (paws
// on a rug 2), a sheet held over tiles (held over tiles 39). Its completed quad stands only where
// it still holds the print page: a side moved in onto the edge of the coloured blocks printed on a
// sheet cut by the frame (cut by frame 51) or on a folded letter (folded
// letter 14) scores higher and loses most of the page.
TEST(SideCompletion, CompletesThePrintPageToo) {
  FinderParams without;
  without.complete_print_hold = 0;
  FinderParams any_quad;
  any_quad.complete_print_hold = 1e-9;
  any_quad.frame_cut_w = 0;  // the credit for a page cut by the frame finds cut by frame 51 too
  for (const testing::StepCase& c :
       {testing::StepCase{Clutter::PawsOnRug, 2, &without, 0.9, 0.95},
        testing::StepCase{Clutter::HeldOverTiles, 39, &without, 0.5, 0.9},
        testing::StepCase{Clutter::CutByFrame, 51, &any_quad, 0.5, 0.75},
        testing::StepCase{Clutter::FoldedLetter, 14, &any_quad, 0.6, 0.75}})
    testing::ExpectStepMatters(c);
}

}  // namespace
}  // namespace rectilux::find
