// Synthetic photographs of a paper page for detection tests: a white sheet
// with text-like strokes and ruled lines, seen under a known perspective on
// a plain, gradient or dark background, with lighting fall-off and sensor
// noise. Deterministic: the same scene always gives the same pixels.
#pragma once

#include <opencv2/core.hpp>

#include "common/geometry.h"

namespace rectilux::testing {

enum class Backdrop { Plain, Gradient, Dark };

struct PageScene {
  cv::Size image_size{1200, 900};  // photo size in pixels
  // Share of the photo that the page spans: the page's bounding box covers
  // this fraction of the photo's width or height, whichever limits first.
  double fill = 0.7;
  bool landscape = false;  // page orientation (A-series sheet, 1 : sqrt 2)
  Backdrop backdrop = Backdrop::Plain;
  // Perspective and turn as edge directions, in degrees (clockwise on screen).
  // Each edge line passes through the middle of its side of the upright sheet
  // and is turned by its tilt; then the whole page is turned by `rotation`.
  // So the top edge runs at rotation + top_tilt, the left edge at
  // 90 + rotation + left_tilt; left_tilt > 0 > right_tilt narrows the top.
  // The line detection measures directions in whole degrees: scenes whose
  // edges all run at whole degrees are the ones it can locate to a pixel.
  double rotation = 0;
  double top_tilt = 0;
  double bottom_tilt = 0;
  double left_tilt = 0;
  double right_tilt = 0;
  cv::Point2d shift{0, 0};  // page centre offset as a share of the free room (-1..1)
  double noise_sigma = 3;   // gray levels
  double falloff = 0.2;     // brightness lost toward the far photo corner (0..1)
  unsigned rng_state = 12345;
};

struct PagePhoto {
  cv::Mat image;           // 8-bit BGR photo
  Corners corners;         // true page corners TL, TR, BL, BR in photo pixels
  double page_aspect = 0;  // true width / height of the sheet
};

PagePhoto DrawPagePhoto(const PageScene& scene);

// Width / height that the output-size rule (mean of opposite edge lengths)
// reads off a quadrilateral.
double MeanEdgeAspect(const Corners& corners);

}  // namespace rectilux::testing
