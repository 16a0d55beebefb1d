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
  double rotation = 0;     // in-plane turn of the page, degrees (clockwise)
  double keystone_x = 0;   // top edge shorter than the bottom by this share (negative: longer)
  double keystone_y = 0;   // left edge shorter than the right by this share (negative: longer)
  cv::Point2d shift{0, 0}; // page centre offset as a share of the free room (-1..1)
  double noise_sigma = 3;  // gray levels
  double falloff = 0.2;    // brightness lost toward the far photo corner (0..1)
  unsigned rng_state = 12345;
};

struct PagePhoto {
  cv::Mat image;          // 8-bit BGR photo
  Corners corners;        // true page corners TL, TR, BL, BR in photo pixels
  double page_aspect = 0; // true width / height of the sheet
};

PagePhoto DrawPagePhoto(const PageScene& scene);

// Width / height that the output-size rule (mean of opposite edge lengths)
// reads off a quadrilateral.
double MeanEdgeAspect(const Corners& corners);

}  // namespace rectilux::testing
