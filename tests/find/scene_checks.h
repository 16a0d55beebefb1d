// Shared by the page finder's scene tests.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "clutter_scene.h"
#include "find/page_finder.h"

namespace rectilux::testing {

// The scene with rng state `state`, landscape for odd states and portrait
// for even ones (as tools/finder_eval/scene_eval draws them).
inline ClutterPhoto DrawScene(Clutter kind, unsigned state) {
  const cv::Size size = state % 2 ? cv::Size(960, 720) : cv::Size(720, 960);
  return DrawClutterPhoto({kind, size, state});
}

// Jaccard index of the finder's answer on the photo (0 without one).
inline double FoundJaccard(const ClutterPhoto& photo, const find::FinderParams& params) {
  const std::optional<Corners> page = find::FindPage(photo.image, params);
  return page ? JaccardIndex(*page, photo.corners) : 0.0;
}

// A finder step measured alone: with the step turned off (`without`) the
// scene's index stays below `below`, with the defaults it reaches `least`.
struct StepCase {
  Clutter kind;
  unsigned state;
  const find::FinderParams* without;
  double below;
  double least;
};

inline void ExpectStepMatters(const StepCase& c) {
  const ClutterPhoto photo = DrawScene(c.kind, c.state);
  const std::string scene = ClutterName(c.kind) + "_" + std::to_string(c.state);
  EXPECT_LT(FoundJaccard(photo, *c.without), c.below) << scene;
  EXPECT_GE(FoundJaccard(photo, find::FinderParams{}), c.least) << scene;
}

}  // namespace rectilux::testing
