// Shared by the page finder's scene tests.
#pragma once

#include <optional>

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

}  // namespace rectilux::testing
