// Synthetic cluttered photos of a page for the page-finder tests: a sheet
// with text lines, a table and a colour block, seen under a perspective on
// a hard background (wood grain, floor tiles, stripes, a second sheet, a
// hand over an edge, a shadow, low contrast), with blur and sensor noise.
// Deterministic: the same scene always gives the same pixels.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "common/geometry.h"

namespace rectilux::testing {

enum class Clutter {
  Plain,
  Wood,
  Tiles,
  Stripes,
  SecondSheet,
  Hand,
  Shadow,
  LowContrast,
  DarkObject,
  // Hard cases: a dark full-bleed band at one edge of the page, a white
  // page on a white surface, a page lying on a larger sheet, a hand over a
  // page corner, a page cut by the frame (true corners outside the photo).
  DarkBand,
  WhiteOnWhite,
  OnSheet,
  HandCorner,
  CutByFrame,
  // A page photographed close up on a wooden table or a rug, running out
  // of the photo at one corner: both sides of that corner are cut by the
  // frame, and the page's print runs on to it.
  CutAtCorner,
  // A page photographed close up and turned 25 to 45 degrees, so near that
  // every corner of it lies outside the photo: the table shows only in
  // some of the photo's corners, cut off by the page's sides.
  CloseTurned,
  // A long receipt photographed close up and turned 25 to 50 degrees, its
  // ends out of the photo: only its long sides cross it, with the table in
  // two opposite corners of the photo.
  ReceiptAcross,
  // Misses seen on real phone photos. A white receipt on a white or cream
  // table (only a faint shadow and a bluer white tell them apart); a held
  // sheet turned about 30 degrees before a tiled floor; a white A4 letter,
  // folded in three, on a white surface under window light; a page on a
  // patterned rug with an animal's paws on its top edge; a sheet held up
  // before a bright window; a sheet held up outdoors before a wall with an
  // umbrella above it; a children's book page whose top is a printed
  // coloured band; a held sheet partly out of the frame with a thumb over
  // one edge. Held sheets bend a little and fingers cover their edges.
  Receipt,
  HeldOverTiles,
  FoldedLetter,
  PawsOnRug,
  BeforeWindow,
  Outdoors,
  BookBand,
  HeldCut
};

// The eight real-photo misses above, in order.
inline constexpr Clutter kMissScenes[] = {
    Clutter::Receipt,      Clutter::HeldOverTiles, Clutter::FoldedLetter, Clutter::PawsOnRug,
    Clutter::BeforeWindow, Clutter::Outdoors,      Clutter::BookBand,     Clutter::HeldCut};

std::string ClutterName(Clutter kind);

struct ClutterScene {
  Clutter kind = Clutter::Plain;
  cv::Size size{960, 720};  // photo size in pixels
  unsigned rng_state = 1;   // fixed start value of the random generator
};

struct ClutterPhoto {
  cv::Mat image;    // 8-bit BGR
  Corners corners;  // true page corners TL, TR, BL, BR
};

ClutterPhoto DrawClutterPhoto(const ClutterScene& scene);

// A photo with no page at all: a smooth, noisy, evenly lit surface.
cv::Mat DrawEmptySurface(cv::Size size, unsigned rng_state);

// Jaccard index (intersection over union) of two convex quadrilaterals.
double JaccardIndex(const Corners& a, const Corners& b);

}  // namespace rectilux::testing
