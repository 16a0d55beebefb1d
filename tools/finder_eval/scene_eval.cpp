// Scores the page finder on the test generator's scenes (not part of the
// build or of CI): every scene kind with rng states 1..N at 960 x 720 and
// 720 x 960, the mean Jaccard index per kind and per group of kinds (the
// plain page, the cluttered backgrounds, the older hard cases and the eight
// misses seen on real phone photos), and the photos below 0.9. The index
// compares the parts of the found and the true page inside the photo,
// since nothing shows where a page cut by the frame ends.
//
//   scene_eval [N] [only=KIND] [jpeg=Q] [draw=DIR] [save=DIR] [out=FILE]
//              [name=value ...]
//
// only=KIND scores one kind (its name as printed); jpeg=Q gives the finder
// each photo as it reads back from JPEG at quality Q (1 to 100), as a phone
// stores it, in place of the drawing itself; draw=DIR writes every
// photo with the true page (green) and the found page (red) drawn on it as
// DIR/KIND_STATE.png; save=DIR writes every photo as drawn, with nothing
// on it, as DIR/KIND_STATE.png (to look at with rectilux-find -debug);
// out=FILE writes every photo's index (kind,state,ji,confidence) for
// comparisons between runs.
// name=value pairs override finder parameters as in
// finder_eval. A photo without a credible page counts as the whole frame.
//
// Build (after building the rectilux_find library in BUILD):
//   g++ -O2 -std=c++17 -I src -I tests/find tools/finder_eval/scene_eval.cpp
//     tests/find/clutter_scene.cpp BUILD/librectilux_find.a
//     $(pkg-config --cflags --libs opencv4) -o scene_eval
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "clutter_scene.h"
#include "eval_common.h"
#include "find/page_finder.h"

namespace {

using rectilux::testing::Clutter;

struct Group {
  const char* name;
  std::vector<Clutter> kinds;
};

void DrawQuad(cv::Mat& img, const Corners& c, const cv::Scalar& colour) {
  std::vector<cv::Point> pts;
  for (int i : {0, 1, 3, 2}) pts.emplace_back(cv::Point2d(c[i]));
  cv::polylines(img, pts, true, colour, 2, cv::LINE_AA);
}

}  // namespace

int main(int argc, char** argv) {
  int n = 10;
  int jpeg = 0;
  std::string only, draw, save, out_path;
  rectilux::find::FinderParams params;
  for (int a = 1; a < argc; ++a) {
    const std::string kv = argv[a];
    const std::size_t eq = kv.find('=');
    if (eq == std::string::npos) {
      n = std::stoi(kv);
    } else if (kv.compare(0, eq, "only") == 0) {
      only = kv.substr(eq + 1);
    } else if (kv.compare(0, eq, "jpeg") == 0) {
      jpeg = std::stoi(kv.substr(eq + 1));
      if (jpeg < 1 || jpeg > 100) {
        std::fprintf(stderr, "jpeg=%d: the quality runs from 1 to 100\n", jpeg);
        return 2;
      }
    } else if (kv.compare(0, eq, "draw") == 0) {
      draw = kv.substr(eq + 1);
    } else if (kv.compare(0, eq, "save") == 0) {
      save = kv.substr(eq + 1);
    } else if (kv.compare(0, eq, "out") == 0) {
      out_path = kv.substr(eq + 1);
    } else if (!SetParam(params, kv.substr(0, eq), std::stod(kv.substr(eq + 1)))) {
      std::fprintf(stderr, "unknown parameter %s\n", kv.c_str());
      return 2;
    }
  }
  const std::vector<Group> groups = {
      {"plain", {Clutter::Plain}},
      {"backgrounds",
       {Clutter::Wood, Clutter::Tiles, Clutter::Stripes, Clutter::SecondSheet, Clutter::Hand,
        Clutter::Shadow, Clutter::LowContrast, Clutter::DarkObject}},
      {"hard cases",
       {Clutter::DarkBand, Clutter::WhiteOnWhite, Clutter::OnSheet, Clutter::HandCorner,
        Clutter::CutByFrame, Clutter::CutAtCorner, Clutter::CloseTurned, Clutter::ReceiptAcross}},
      {"real misses",
       {std::begin(rectilux::testing::kMissScenes), std::end(rectilux::testing::kMissScenes)}}};
  std::FILE* out = out_path.empty() ? nullptr : std::fopen(out_path.c_str(), "w");
  double all = 0;
  int count = 0;
  std::string low, summary;
  ConfidenceTable confidence;
  for (const Group& group : groups) {
    double gsum = 0;
    int gm = 0;
    for (Clutter kind : group.kinds) {
      const std::string name = rectilux::testing::ClutterName(kind);
      if (!only.empty() && name != only) continue;
      double sum = 0;
      int m = 0, missing = 0;
      for (int state = 1; state <= n; ++state) {
        const cv::Size size = state % 2 ? cv::Size(960, 720) : cv::Size(720, 960);
        auto photo = rectilux::testing::DrawClutterPhoto({kind, size, unsigned(state)});
        if (jpeg > 0) {
          std::vector<uchar> bytes;
          cv::imencode(".jpg", photo.image, bytes, {cv::IMWRITE_JPEG_QUALITY, jpeg});
          photo.image = cv::imdecode(bytes, cv::IMREAD_COLOR);
        }
        const auto found = rectilux::find::FindPageWithConfidence(photo.image, params);
        const std::optional<Corners> page =
            found ? std::optional<Corners>(found->corners) : std::nullopt;
        const Corners frame = rectilux::ImageCorners(size.width, size.height);
        const double ji = JaccardInFrame(page ? *page : frame, photo.corners, size);
        sum += ji;
        ++m;
        confidence.Add(found ? found->confidence : 0.0, ji);
        missing += !page;
        if (out)
          std::fprintf(out, "%s,%d,%.4f,%.3f\n", name.c_str(), state, ji,
                       found ? found->confidence : 0.0);
        if (ji < 0.9) {
          char buf[96];
          std::snprintf(buf, sizeof buf, " %s_%d:%.2f", name.c_str(), state, ji);
          low += buf;
        }
        if (!save.empty()) {
          cv::imwrite(save + "/" + name + "_" + std::to_string(state) + ".png", photo.image);
        }
        if (!draw.empty()) {
          cv::Mat out = photo.image.clone();
          DrawQuad(out, photo.corners, cv::Scalar(0, 200, 0));
          if (page) DrawQuad(out, *page, cv::Scalar(0, 0, 255));
          cv::imwrite(draw + "/" + name + "_" + std::to_string(state) + ".png", out);
        }
      }
      std::printf("%-16s %6.4f%s\n", name.c_str(), sum / m,
                  missing ? ("  (" + std::to_string(missing) + " without a page)").c_str() : "");
      gsum += sum;
      gm += m;
    }
    if (gm > 0) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%-16s %6.4f\n", group.name, gsum / gm);
      summary += buf;
    }
    all += gsum;
    count += gm;
  }
  std::printf("--\n%s%-16s %6.4f\nbelow 0.9:%s\n", summary.c_str(), "ALL",
              count ? all / count : 0.0, low.c_str());
  confidence.Print();
  if (out) std::fclose(out);
  return 0;
}
