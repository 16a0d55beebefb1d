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
// Path / Floor - 1 is the program's own overhead on that path.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
    x.c = Parse({"-overwrite", "-autocont", "-levels", "-bin", g_photo, OutC()});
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
    x.warped = correct::WarpToFrame(x.working, x.corners, x.output, {}, cv::Scalar(), s.inter.method);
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
    benchmark::DoNotOptimize(correct::WarpToFrame(f.working, f.corners, f.output, {}, cv::Scalar(),
                                                  f.b.inter.method));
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
  for (auto _ : st) RunProgram({"-overwrite", "-autocont", "-levels", "-bin", g_photo, OutC()});
}

// ---- The floor: bare library calls ----------------------------------------------

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  bytes.resize(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
  ::lseek(fd, 0, SEEK_SET);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
  ::close(fd);
}

// Read, decode, detection chain and warp: the calls that both paths share.
// The corner choice from the segments is plain arithmetic on a few dozen
// segments and is left out of the floor.
cv::Mat FloorStraighten(const Fixture& f) {
  const std::vector<std::uint8_t> bytes = ReadFile(g_photo);
  const cv::Mat image = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1,
                                             const_cast<std::uint8_t*>(bytes.data())),
                                     cv::IMREAD_COLOR);
  cv::Mat small, gray;
  cv::resize(image, small, cv::Size(f.frame.P, f.frame.Hp), 0, 0, cv::INTER_LINEAR);
  cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(gray, gray, cv::Size(f.b.gblur.size, f.b.gblur.size), 0, 0);
  // Median of the grey levels (edge method 1), from a histogram.
  int hist[256] = {0};
  for (int y = 0; y < gray.rows; ++y) {
    const uchar* row = gray.ptr<uchar>(y);
    for (int x = 0; x < gray.cols; ++x) ++hist[row[x]];
  }
  const std::size_t half = gray.total() / 2;
  std::size_t acc = 0;
  int median = 0;
  while (median < 255 && acc + hist[median] <= half) acc += hist[median++];
  cv::Mat edges;
  cv::Canny(gray, edges, std::max(0.0, 0.67 * median), std::min(255.0, 1.33 * median), 3, false);
  std::vector<cv::Vec4i> segments;
  cv::HoughLinesP(edges, segments, 1, CV_PI / 180, f.b.line.threshold, f.frame.P / 10,
                  f.frame.P / 30);
  benchmark::DoNotOptimize(segments);
  std::array<cv::Point2f, 4> from, to;
  for (int i = 0; i < 4; ++i)
    from[i] = cv::Point2f(static_cast<float>(f.corners[i].x), static_cast<float>(f.corners[i].y));
  const float xr = static_cast<float>(f.output.width - 1), yb = static_cast<float>(f.output.height - 1);
  to = {cv::Point2f(0, 0), cv::Point2f(xr, 0), cv::Point2f(0, yb), cv::Point2f(xr, yb)};
  cv::Mat warped;
  cv::warpPerspective(image, warped, cv::getPerspectiveTransform(from.data(), to.data()), f.output,
                      f.b.inter.method, cv::BORDER_CONSTANT, cv::Scalar());
  return warped;
}

void Floor_B(benchmark::State& st) {
  const Fixture& f = Get();
  for (auto _ : st) {
    const cv::Mat warped = FloorStraighten(f);
    std::vector<std::uint8_t> jpeg;
    cv::imencode(".jpg", warped, jpeg, {cv::IMWRITE_JPEG_QUALITY, f.b.jpg.quality});
    WriteFile(OutB() + ".floor", jpeg);
  }
}

void Floor_C(benchmark::State& st) {
  const Fixture& f = Get();
  for (auto _ : st) {
    cv::Mat img = FloorStraighten(f);
    // Auto contrast at clip 0: grey range, then the linear stretch.
    cv::Mat gray;
    cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
    double lo = 0, hi = 0;
    cv::minMaxLoc(gray, &lo, &hi);
    const double alpha = hi > lo ? 255.0 / (hi - lo) : 1.0;
    img.convertTo(img, -1, alpha, -lo * alpha);
    // Levels and sigmoid as one composed table.
    cv::Mat table = tone::LevelsTable(1.0, 0, 255);
    cv::LUT(table, tone::SigmoidTable(12.0), table);
    cv::LUT(img, table, img);
    cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
    cv::threshold(gray, gray, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    std::vector<std::uint8_t> png;
    cv::imencode(".png", gray, png, {cv::IMWRITE_PNG_COMPRESSION, f.c.png.level});
    WriteFile(OutC() + ".floor", png);
  }
}

}  // namespace

#define STAGE(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)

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
