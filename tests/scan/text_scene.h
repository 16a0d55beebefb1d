// Generated phone photos for the rectilux-scan tests: a page carrying large,
// readable words and a black mark in its top-left corner, laid on one of the
// cluttered surfaces of the page-finder scenes and turned on the page by a
// quarter turn, so that the finished page is upright only when the turn was
// read off the text. Deterministic.
#pragma once

#include <opencv2/core.hpp>

#include "common/geometry.h"
#include "find/clutter_scene.h"

namespace rectilux::testing {

struct TextPhotoScene {
  Clutter clutter = Clutter::Wood;
  cv::Size size{1200, 900};  // photo size in pixels
  // The clockwise quarter turn that makes the page upright: the words are
  // drawn turned counter-clockwise by it.
  int turn = 0;
  bool words = true;  // false: a blank sheet
  unsigned rng_state = 7;
};

struct TextPhoto {
  cv::Mat image;    // 8-bit BGR
  Corners corners;  // the sheet's corners in the photo, TL, TR, BL, BR of the sheet as it lies
};

TextPhoto DrawTextPhoto(const TextPhotoScene& scene);

// The upright page the photo shows (what a correct scan gives, before any
// look): white paper, the words, the black mark at the top left.
cv::Mat DrawUprightPage(bool landscape, bool words);

// True when the darkest of the four corner regions of `page` (one or three
// channels) is its top-left one, by a clear margin: the page is upright.
bool MarkIsTopLeft(const cv::Mat& page);

}  // namespace rectilux::testing
