// Stage breakdown of the batch paths at 12 megapixels, with the floor of
// the library calls each path cannot avoid.
//
//   bench_stages PHOTO.jpg WORKDIR [--benchmark_... flags]
//
// PHOTO is a document photo (bench/make_photo.py 4000 3000); WORKDIR takes
// the files the write benchmarks produce. Three groups:
//   Stage/...  each stage function of the program as the batch run calls it;
//   Path/...   the whole batch run in-process (app::Execute: options, read,
//              stages, write), for path (b) default straightening to JPEG
//              and path (c) straightening + -autocont -levels -bin to PNG;
//   Floor/...  the same paths as the bare sequence of library calls they
//              need (read, decode, resize, grey, blur, Canny, Hough, warp,
//              tone calls, encode, write), without any of the program's own
//              copies, checks or conversions.
//   Alternate_B/C  path and floor run in turn, 15 times each: the medians
//              and their ratio (the figure least affected by other load).
// Path / Floor - 1 is the program's own overhead on that path.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/run.h"
#include "cli/command_line.h"
#include "common/geometry.h"
#include "common/text_sink.h"
#include "correct/correct.h"
#include "detect/detect.h"
#include "floor_paths.h"
#include "imageio/file_io.h"
#include "imageio/image_io.h"
#include "tone/tone.h"

namespace {

using namespace rectilux;

std::string g_photo;
std::string g_workdir;

// Everything the stage benchmarks start from, computed once.
struct Fixture {
  Settings b;  // default straightening, JPEG output
  Settings c;  // -autocont -levels -bin, PNG output
  std::vector<std::uint8_t> file;
  cv::Mat working;
  detect::DetectionFrame frame;
  detect::DetectionImages blurred;
  cv::Mat edges;
  std::vector<cv::Vec4i> segments;
  Corners corners;
  cv::Size output;
  cv::Mat warped;
  cv::Mat toned;  // after auto contrast and levels
  cv::Mat binary;
};

Settings Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "rectilux");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

std::string OutB() { return g_workdir + "/stage_b.jpg"; }
std::string OutC() { return g_workdir + "/stage_c.png"; }

const Fixture& Get() {
  static const Fixture f = [] {
    Fixture x;
    x.b = Parse({"-overwrite", g_photo, OutB()});
    x.c =
        Parse({"-overwrite", "-autocont=0", "-levels=100,0,255,120", "-bin=256", g_photo, OutC()});
    if (!imageio::detail::ReadWholeFile(g_photo, 1u << 31, &x.file)) {
      std::fprintf(stderr, "bench_stages: cannot read %s\n", g_photo.c_str());
      std::exit(2);
    }
    x.working = imageio::ReadImage(g_photo);
    const Settings& s = x.b;
    x.frame = detect::PrepareDetection(x.working, s.procw.width);
    x.blurred = detect::BlurredCopies(x.frame.image, s.gblur.size);
    x.edges = detect::EdgeMap(x.blurred, s.canny.first, s.canny.second);
    x.segments = detect::FindSegments(x.edges, s.line.threshold, x.frame.P);
    const detect::LineLists lines =
        detect::ClassifyLines(x.segments, s.hvdeg.degree, s.hvdeg.range, x.frame.P, x.frame.Hp);
    Corners c = detect::OutlineCorners(lines, {}, detect::ReachLength(x.frame));
    x.corners = detect::ScaleToWorking(c, x.frame, x.working.size());
    const correct::OutputSize size = correct::OutputSizeStage(x.corners, s);
    x.output = cv::Size(size.width, size.height);
    x.warped =
        correct::WarpToFrame(x.working, x.corners, x.output, {}, cv::Scalar(), s.inter.method);
    x.toned = x.warped;
    tone::AutoContrastStage(x.toned, x.c);
    tone::LevelsStage(x.toned, x.c);
    x.binary = x.toned;
    tone::MonochromeStage(x.binary, x.c);
    return x;
  }();
  return f;
}

// ---- The program's stage functions ------------------------------------------

void Stage_ReadImage(benchmark::State& st) {
  Get();
  for (auto _ : st) benchmark::DoNotOptimize(imageio::ReadImage(g_photo));
}

void Stage_PrepareDetection(benchmark::State& st) {
  const Fixture& f = Get();
  for (auto _ : st) benchmark::DoNotOptimize(detect::PrepareDetection(f.working, f.b.procw.width));
}

void Stage_BlurredCopies(benchmark::State& st) {
  const Fixture& f = Get();
  for (auto _ : st) benchmark::DoNotOptimize(detect::BlurredCopies(f.frame.image, f.b.gblur.size));
}

void Stage_EdgeMap(benchmark::State& st) {
  const Fixture& f = Get();
  for (auto _ : st)
    benchmark::DoNotOptimize(detect::EdgeMap(f.blurred, f.b.canny.first, f.b.canny.second));
}

void Stage_FindSegments(benchmark::State& st) {
  const Fixture& f = Get();
  for (auto _ : st)
    benchmark::DoNotOptimize(detect::FindSegments(f.edges, f.b.line.threshold, f.frame.P));
}

void Stage_LinesToCorners(benchmark::State& st) {
  const Fixture& f = Get();
  const Settings& s = f.b;
  for (auto _ : st) {
    const detect::LineLists lines =
        detect::ClassifyLines(f.segments, s.hvdeg.degree, s.hvdeg.range, f.frame.P, f.frame.Hp);
    Corners c = detect::OutlineCorners(lines, {}, detect::ReachLength(f.frame));
    detect::CheckCornerRange(c, f.frame);
    detect::CheckConvexQuadrilateral(c);
    benchmark::DoNotOptimize(detect::ScaleToWorking(c, f.frame, f.working.size()));
  }
}

void Stage_WarpToFrame(benchmark::State& st) {
  const Fixture& f = Get();
  for (auto _ : st) {
    benchmark::DoNotOptimize(
        correct::WarpToFrame(f.working, f.corners, f.output, {}, cv::Scalar(), f.b.inter.method));
  }
}

void Stage_EncodeJpeg(benchmark::State& st) {
  const Fixture& f = Get();
  const imageio::OutputPlan plan = imageio::PrepareOutput(f.b, OutB());
  for (auto _ : st) benchmark::DoNotOptimize(imageio::EncodeImage(plan, f.warped));
}

void Stage_WriteFile(benchmark::State& st) {
  const Fixture& f = Get();
  const imageio::OutputPlan plan = imageio::PrepareOutput(f.b, OutB());
  const std::vector<unsigned char> bytes = imageio::EncodeImage(plan, f.warped);
  for (auto _ : st) benchmark::DoNotOptimize(imageio::detail::ReplaceFile(OutB(), bytes));
}

void Stage_AutoContrast(benchmark::State& st) {
  const Fixture& f = Get();
  for (auto _ : st) {
    cv::Mat w = f.warped;
    tone::AutoContrastStage(w, f.c);
    benchmark::DoNotOptimize(w);
  }
}

void Stage_Levels(benchmark::State& st) {
  const Fixture& f = Get();
  for (auto _ : st) {
    cv::Mat w = f.warped;
    tone::LevelsStage(w, f.c);
    benchmark::DoNotOptimize(w);
  }
}

void Stage_Bin(benchmark::State& st) {
  const Fixture& f = Get();
  for (auto _ : st) {
    cv::Mat w = f.toned;
    tone::MonochromeStage(w, f.c);
    benchmark::DoNotOptimize(w);
  }
}

void Stage_EncodePng(benchmark::State& st) {
  const Fixture& f = Get();
  const imageio::OutputPlan plan = imageio::PrepareOutput(f.c, OutC());
  for (auto _ : st) benchmark::DoNotOptimize(imageio::EncodeImage(plan, f.binary));
}

// ---- Whole batch paths in-process ---------------------------------------------

void RunProgram(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  all.insert(all.begin(), "rectilux");
  std::vector<const char*> argv;
  for (const auto& a : all) argv.push_back(a.c_str());
  BufferSink out;
  app::Execute(static_cast<int>(argv.size()), argv.data(), out, nullptr);
}

void Path_B(benchmark::State& st) {
  Get();
  for (auto _ : st) RunProgram({"-overwrite", g_photo, OutB()});
}

void Path_C(benchmark::State& st) {
  Get();
  for (auto _ : st)
    RunProgram({"-overwrite", "-autocont=0", "-levels=100,0,255,120", "-bin=256", g_photo, OutC()});
}

// ---- The floor: bare library calls (bench/floor_paths.cpp) ----------------------

void Floor_B(benchmark::State& st) {
  Get();
  for (auto _ : st) bench::FloorPath('b', g_photo, OutB() + ".floor.jpg", {});
}

void Floor_C(benchmark::State& st) {
  Get();
  for (auto _ : st) bench::FloorPath('c', g_photo, OutC() + ".floor.png", {});
}

// Path and floor alternately in one loop, so that a change in the machine's
// load hits both alike; reports the median of each and their ratio.
void Alternate(benchmark::State& st, char path, const std::vector<std::string>& args,
               const std::string& floor_out) {
  Get();
  std::vector<double> program_ms, floor_ms;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    RunProgram(args);
    const auto t1 = std::chrono::steady_clock::now();
    bench::FloorPath(path, g_photo, floor_out, {});
    const auto t2 = std::chrono::steady_clock::now();
    program_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    floor_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  st.counters["program_ms"] = median(program_ms);
  st.counters["floor_ms"] = median(floor_ms);
  st.counters["ratio"] = median(program_ms) / median(floor_ms);
}

void Alternate_B(benchmark::State& st) {
  Alternate(st, 'b', {"-overwrite", g_photo, OutB()}, OutB() + ".floor.jpg");
}

void Alternate_C(benchmark::State& st) {
  Alternate(st, 'c',
            {"-overwrite", "-autocont=0", "-levels=100,0,255,120", "-bin=256", g_photo, OutC()},
            OutC() + ".floor.png");
}

}  // namespace

#define STAGE(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()

STAGE(Stage_ReadImage);
STAGE(Stage_PrepareDetection);
STAGE(Stage_BlurredCopies);
STAGE(Stage_EdgeMap);
STAGE(Stage_FindSegments);
STAGE(Stage_LinesToCorners);
STAGE(Stage_WarpToFrame);
STAGE(Stage_EncodeJpeg);
STAGE(Stage_WriteFile);
STAGE(Stage_AutoContrast);
STAGE(Stage_Levels);
STAGE(Stage_Bin);
STAGE(Stage_EncodePng);
STAGE(Path_B);
STAGE(Floor_B);
STAGE(Path_C);
STAGE(Floor_C);
BENCHMARK(Alternate_B)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15)
    ->Repetitions(1);
BENCHMARK(Alternate_C)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15)
    ->Repetitions(1);

int main(int argc, char** argv) {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  std::vector<char*> rest;
  std::vector<std::string> positional;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && argv[i][0] != '-') {
      positional.push_back(argv[i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "usage: bench_stages PHOTO.jpg WORKDIR [--benchmark_...]\n");
    return 2;
  }
  g_photo = positional[0];
  g_workdir = positional[1];
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
