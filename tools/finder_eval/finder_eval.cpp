// Evaluation driver of the page finder (not part of the build or of CI).
//
// Runs FindPage on every photo listed in a truth file (columns subset, file,
// tl_x, tl_y, tr_x, tr_y, bl_x, bl_y, br_x, br_y, or, for the real photos,
// file, the eight corner values and scene; paths relative to the truth
// file's folder), computes the Jaccard index (IoU) of the found and
// true page, and compares photo by photo with a reference result file
// (columns subset, file, method, ji, ms). When no page is credible the whole
// frame counts as the answer, as in the reference. Also prints the share of
// corners within 0.5 % of the image diagonal of the true ones, every photo
// with a corner beyond that (each corner's distance in % of the diagonal)
// and the mean index by confidence. OUT.csv also holds the corners found.
//
//   finder_eval TRUTH.csv [REFERENCE.csv] [OUT.csv] [name=value ...]
//
// name=value pairs override finder parameters (numeric ones), e.g. per_bin=6.
//
// Build (after building the rectilux_find library in BUILD):
//   g++ -O2 -std=c++17 -I src tools/finder_eval/finder_eval.cpp
//     BUILD/librectilux_find.a BUILD/librectilux_detect.a BUILD/librectilux_frame.a
//     BUILD/librectilux_imageio.a BUILD/librectilux_cli.a $(pkg-config --cflags --libs opencv4)
//     -ljpeg -o finder_eval
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "eval_common.h"
#include "find/page_finder.h"

namespace {

struct Row {
  std::string subset, file;
  double ji = 0, ms = 0, ref = -1, confidence = 0;
  bool found = false;
  double corner_err[4] = {-1, -1, -1, -1};  // per corner, % of the image diagonal
  Corners corners{};                        // found page (tl, tr, bl, br)
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: finder_eval TRUTH.csv [REFERENCE.csv] [OUT.csv]\n";
    return 1;
  }
  const std::string truth_path = argv[1];
  rectilux::find::FinderParams params;
  for (int a = 4; a < argc; ++a) {
    const std::string kv = argv[a];
    const std::size_t eq = kv.find('=');
    if (eq == std::string::npos ||
        !SetParam(params, kv.substr(0, eq), std::stod(kv.substr(eq + 1)))) {
      std::cerr << "unknown parameter: " << kv << "\n";
      return 1;
    }
  }
  const std::string dir = truth_path.substr(0, truth_path.find_last_of('/') + 1);
  std::map<std::string, double> ref;
  if (argc > 2 && argv[2][0] != '\0') {
    std::ifstream in(argv[2]);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      const auto f = SplitCsv(line);
      if (f.size() >= 4) ref[f[1]] = std::stod(f[3]);
    }
  }
  std::ifstream in(truth_path);
  std::string line;
  std::getline(in, line);
  // The real photos' truth file has no subset column: file, corners, scene.
  const bool real = line.rfind("file,", 0) == 0;
  const int c0 = real ? 1 : 2;
  std::vector<Row> rows;
  ConfidenceTable confidence;
  int corners_total = 0, corners_close = 0;
  while (std::getline(in, line)) {
    const auto f = SplitCsv(line);
    if (f.size() < 10) continue;
    Corners truth;
    for (int i = 0; i < 4; ++i)
      truth[i] = cv::Point2d(std::stod(f[c0 + 2 * i]), std::stod(f[c0 + 1 + 2 * i]));
    const std::string file = real ? f[0] : f[1];
    const cv::Mat img = cv::imread(dir + file);
    if (img.empty()) {
      std::cerr << "cannot read " << file << "\n";
      continue;
    }
    Row r;
    r.subset = real ? "real" : f[0];
    r.file = file;
    const auto t0 = std::chrono::steady_clock::now();
    const auto found = rectilux::find::FindPageWithConfidence(img, params);
    const std::optional<Corners> page =
        found ? std::optional<Corners>(found->corners) : std::nullopt;
    r.confidence = found ? found->confidence : 0.0;
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    r.found = page.has_value();
    if (page) r.corners = *page;
    const Corners answer = page ? *page : rectilux::ImageCorners(img.cols, img.rows);
    r.ji = Jaccard(answer, truth);
    // Corner precision: corners within 0.5 % of the image diagonal.
    const double tol = 0.005 * std::hypot(double(img.cols), double(img.rows));
    for (int i = 0; i < 4; ++i) {
      ++corners_total;
      corners_close += page && cv::norm((*page)[i] - truth[i]) <= tol;
      if (page) r.corner_err[i] = 0.5 * cv::norm((*page)[i] - truth[i]) / tol;
    }
    confidence.Add(r.confidence, r.ji);
    if (ref.count(r.file)) r.ref = ref[r.file];
    rows.push_back(r);
  }
  if (argc > 3 && argv[3][0] != '\0') {
    std::ofstream out(argv[3]);
    out << "subset,file,method,ji,ms,found,tl_x,tl_y,tr_x,tr_y,bl_x,bl_y,br_x,br_y\n";
    for (const Row& r : rows) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.4f,%.1f", r.ji, r.ms);
      out << r.subset << ',' << r.file << ",port," << buf << ',' << (r.found ? 1 : 0);
      for (const cv::Point2d& pt : r.corners) out << ',' << pt.x << ',' << pt.y;
      out << '\n';
    }
  }
  // Per-subset table and the photos that differ by more than 0.02.
  std::map<std::string, std::vector<const Row*>> groups;
  for (const Row& r : rows) {
    groups[r.subset].push_back(&r);
    groups["ALL"].push_back(&r);
  }
  std::printf("%-22s %4s %8s %8s %7s %7s %8s\n", "subset", "n", "port JI", "ref JI", ">=0.9",
              "ms med", "worse");
  for (const auto& [name, g] : groups) {
    double sj = 0, sr = 0;
    int n90 = 0, nref = 0, worse = 0;
    std::vector<double> ms;
    for (const Row* r : g) {
      sj += r->ji;
      n90 += r->ji >= 0.9;
      ms.push_back(r->ms);
      if (r->ref >= 0) {
        sr += r->ref;
        ++nref;
        worse += r->ji < r->ref - 0.02;
      }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-22s %4zu %8.4f %8.4f %6.0f%% %7.1f %8d\n", name.c_str(), g.size(), sj / g.size(),
                nref ? sr / nref : 0.0, 100.0 * n90 / g.size(), ms[ms.size() / 2], worse);
  }
  std::printf("corners within 0.5 %% of the diagonal: %d of %d (%.1f %%)\n", corners_close,
              corners_total, corners_total ? 100.0 * corners_close / corners_total : 0.0);
  confidence.Print();
  if (real) {
    std::printf("\nphotos below 0.95:\n");
    for (const Row& r : rows) {
      if (r.ji < 0.95)
        std::printf("  %-34s %.4f%s\n", r.file.c_str(), r.ji, r.found ? "" : " (no page)");
    }
  }
  std::printf("\ncorners beyond 0.5 %% of the diagonal (tl tr bl br, %% of the diagonal):\n");
  for (const Row& r : rows) {
    const double* e = r.corner_err;
    if (std::max({e[0], e[1], e[2], e[3]}) > 0.5) {
      std::printf("  %-34s %5.2f %5.2f %5.2f %5.2f\n", r.file.c_str(), e[0], e[1], e[2], e[3]);
    }
  }
  std::printf("\nphotos differing by more than 0.02 from the reference:\n");
  for (const Row& r : rows) {
    if (r.ref >= 0 && std::abs(r.ji - r.ref) > 0.02) {
      std::printf("  %-34s port %.4f ref %.4f%s\n", r.file.c_str(), r.ji, r.ref,
                  r.found ? "" : " (no page)");
    }
  }
  return 0;
}
