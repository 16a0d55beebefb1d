// Scores the page finder on the test generator's scenes (not part of the
// build or of CI): every scene kind with rng states 1..N at 960 x 720 and
// 720 x 960, the mean Jaccard index per kind and the photos below 0.9.
// The index compares the parts of the found and the true page inside the
// photo, since nothing shows where a page cut by the frame ends.
//
//   scene_eval [N] [name=value ...]
//
// name=value pairs override finder parameters as in finder_eval. A photo
// without a credible page counts as the whole frame.
//
// Build (after building the rectilux_find library in BUILD):
//   g++ -O2 -std=c++17 -I src -I tests/find tools/finder_eval/scene_eval.cpp
//     tests/find/clutter_scene.cpp BUILD/librectilux_find.a
//     $(pkg-config --cflags --libs opencv4) -o scene_eval
#include <cstdio>
#include <string>
#include <vector>

#include "clutter_scene.h"
#include "eval_common.h"
#include "find/page_finder.h"

int main(int argc, char** argv) {
  using rectilux::testing::Clutter;
  int n = 10;
  rectilux::find::FinderParams params;
  for (int a = 1; a < argc; ++a) {
    const std::string kv = argv[a];
    const std::size_t eq = kv.find('=');
    if (eq == std::string::npos) {
      n = std::stoi(kv);
    } else if (!SetParam(params, kv.substr(0, eq), std::stod(kv.substr(eq + 1)))) {
      std::fprintf(stderr, "unknown parameter %s\n", kv.c_str());
      return 2;
    }
  }
  const Clutter kinds[] = {Clutter::Plain,       Clutter::Wood,       Clutter::Tiles,
                           Clutter::Stripes,     Clutter::SecondSheet, Clutter::Hand,
                           Clutter::Shadow,      Clutter::LowContrast, Clutter::DarkObject,
                           Clutter::DarkBand,    Clutter::WhiteOnWhite, Clutter::OnSheet,
                           Clutter::HandCorner,  Clutter::CutByFrame};
  double all = 0;
  int count = 0;
  std::string low;
  for (Clutter kind : kinds) {
    double sum = 0;
    int m = 0;
    for (int state = 1; state <= n; ++state) {
      const cv::Size size = state % 2 ? cv::Size(960, 720) : cv::Size(720, 960);
      const auto photo = rectilux::testing::DrawClutterPhoto({kind, size, unsigned(state)});
      const auto page = rectilux::find::FindPage(photo.image, params);
      const Corners frame = {cv::Point2d(0, 0), cv::Point2d(size.width, 0),
                             cv::Point2d(0, size.height), cv::Point2d(size.width, size.height)};
      const double ji = JaccardInFrame(page ? *page : frame, photo.corners, size);
      sum += ji;
      ++m;
      if (ji < 0.9) {
        char buf[96];
        std::snprintf(buf, sizeof buf, " %s_%d:%.2f", rectilux::testing::ClutterName(kind).c_str(),
                      state, ji);
        low += buf;
      }
    }
    std::printf("%-14s %6.4f\n", rectilux::testing::ClutterName(kind).c_str(), sum / m);
    all += sum;
    count += m;
  }
  std::printf("%-14s %6.4f\nbelow 0.9:%s\n", "ALL", all / count, low.c_str());
  return 0;
}
