// The side sweep of the page finder's completion: a side tried at the
// positions along its normal where an edge runs along it, for page sides
// that give no line segment.
#include <gtest/gtest.h>

#include "clutter_scene.h"
#include "find/page_finder.h"

namespace rectilux::find {
namespace {

using testing::Clutter;
using testing::ClutterPhoto;
using testing::DrawClutterPhoto;
using testing::JaccardIndex;

double Found(const ClutterPhoto& photo, const FinderParams& params) {
  const std::optional<Corners> page = FindPage(photo.image, params);
  return page ? JaccardIndex(*page, photo.corners) : 0.0;
}

// A page on a larger ruled sheet: the page's top side over the sheet is a
// faint step among the sheet's ruled lines and yields no line of its own,
// so the best outline takes in a band of the sheet. Swept along its normal,
// the side finds the step that runs along its whole length.
TEST(SideSweep, FindsASideWithoutALineSegment) {
  const ClutterPhoto photo = DrawClutterPhoto({Clutter::OnSheet, cv::Size(960, 720), 9});
  FinderParams without;
  without.sweep_keep = 0;
  EXPECT_LT(Found(photo, without), 0.8);
  EXPECT_GE(Found(photo, FinderParams{}), 0.95);
}

}  // namespace
}  // namespace rectilux::find
