// Benchmark of rectilux-scan's PDF output (not part of CI; built with
// -DRECTILUX_BENCH=ON):
//
//   build/bench/bench_pdf [--photos N] [--jobs J] [--keep DIR]
//
// 1. Draws N (default 10) 12-megapixel phone photos (4000 x 3000, JPEG
//    quality 90) of A4 pages full of text on a desk, and runs the built
//    rectilux-scan on them to one PDF, without and with --ocr eng, timed.
// 2. Size: each PDF against the sum of the page images it embeds (pdfimages
//    -j writes the JPEG data out byte for byte), and against the JPEG pages
//    rectilux-scan writes for the same photos into a folder.
// 3. OCR speed: for each page image of the PDF, the recognition alone in
//    this process (one engine, its models loaded once, not timed) against
//    the `tesseract` command on the same JPEG at the same resolution, minus
//    that command's own start-up and model loading (its median time on a
//    blank 16 x 16 image). The runs alternate, so the machine's load hits
//    both alike.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scan/ocr_engine.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a shell command with its output discarded; its wall time in seconds.
double Run(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  const double seconds = Seconds(start);
  if (status != 0) {
    std::cerr << "bench_pdf: failed: " << command << "\n";
    std::exit(1);
  }
  return seconds;
}

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::uintmax_t FileSize(const std::string& path) { return fs::file_size(path); }

const char* kWords[] = {"invoice", "total",    "amount",  "payment",  "received", "account",
                        "number",  "customer", "order",   "delivery", "address",  "street",
                        "date",    "tax",      "price",   "quantity", "service",  "thank",
                        "you",     "please",   "contact", "office",   "letter",   "page",
                        "report",  "summary",  "balance", "due"};

// A 12-megapixel photo of an A4 page with 34 lines of text, turned a little
// on a dark desk.
cv::Mat DrawPhoto(int index) {
  std::mt19937 rng(1234 + index);
  const cv::Size page_size(2100, 2970);
  cv::Mat page(page_size, CV_8UC3, cv::Scalar(250, 250, 248));
  cv::putText(page, "Page " + std::to_string(index + 1), {180, 260}, cv::FONT_HERSHEY_DUPLEX, 4.0,
              cv::Scalar(30, 30, 30), 8, cv::LINE_AA);
  for (int line = 0; line < 34; ++line) {
    std::string text;
    while (text.size() < 38) text += std::string(kWords[rng() % std::size(kWords)]) + " ";
    cv::putText(page, text, {180, 420 + line * 74}, cv::FONT_HERSHEY_SIMPLEX, 1.55,
                cv::Scalar(35, 35, 35), 3, cv::LINE_AA);
  }
  cv::Mat photo(3000, 4000, CV_8UC3);
  cv::randn(photo, cv::Scalar(55, 70, 95), cv::Scalar(10, 10, 10));
  cv::GaussianBlur(photo, photo, {0, 0}, 2.0);
  const std::vector<cv::Point2f> from = {{0, 0}, {2100, 0}, {0, 2970}, {2100, 2970}};
  // An A4 sheet turned by 1 degree.
  const std::vector<cv::Point2f> to = {
      {1050, 150}, {2949.7f, 183.2f}, {1003.1f, 2836.6f}, {2902.8f, 2869.8f}};
  cv::warpPerspective(page, photo, cv::getPerspectiveTransform(from, to), photo.size(),
                      cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  return photo;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The x-ppi column of pdfimages -list, one value per image.
std::vector<int> ImageResolutions(const std::string& pdf) {
  std::istringstream lines(Capture("pdfimages -list '" + pdf + "'"));
  std::vector<int> ppi;
  std::string line;
  int row = 0;
  while (std::getline(lines, line)) {
    if (row++ < 2) continue;
    std::istringstream fields(line);
    std::string f[12];
    int x_ppi = 0;
    for (std::string& field : f) fields >> field;
    fields >> x_ppi;
    if (fields) ppi.push_back(x_ppi);
  }
  return ppi;
}

}  // namespace

int main(int argc, char** argv) {
  int photos = 10;
  int jobs = 2;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--photos") photos = std::atoi(argv[i + 1]);
    if (option == "--jobs") jobs = std::atoi(argv[i + 1]);
    if (option == "--keep") keep = argv[i + 1];
  }
  char pattern[] = "/tmp/bench_pdf_XXXXXX";
  const std::string dir = keep.empty() ? std::string(mkdtemp(pattern)) : keep;
  fs::create_directories(dir);
  const std::string scan = RECTILUX_SCAN_BIN;

  std::string photo_list;
  std::uintmax_t photo_bytes = 0;
  for (int i = 0; i < photos; ++i) {
    const std::string path = dir + "/photo" + std::to_string(i) + ".jpg";
    cv::imwrite(path, DrawPhoto(i), {cv::IMWRITE_JPEG_QUALITY, 90});
    photo_list += " '" + path + "'";
    photo_bytes += FileSize(path);
  }
  const std::string j = " -j " + std::to_string(jobs);
  const double folder_time = Run(scan + photo_list + " -o '" + dir + "/pages/' --force" + j);
  std::uintmax_t page_files = 0;
  for (const auto& entry : fs::directory_iterator(dir + "/pages")) page_files += entry.file_size();
  const double plain_time = Run(scan + photo_list + " -o '" + dir + "/plain.pdf' --force" + j);
  const double ocr_time =
      Run(scan + photo_list + " -o '" + dir + "/ocr.pdf' --ocr eng --force" + j);

  // The embedded image data, byte for byte.
  std::uintmax_t sums[2] = {0, 0};
  const char* names[2] = {"plain", "ocr"};
  for (int k = 0; k < 2; ++k) {
    const std::string out = dir + "/img_" + names[k];
    fs::create_directories(out);
    Run("pdfimages -j '" + dir + "/" + names[k] + ".pdf' '" + out + "/p'");
    for (const auto& entry : fs::directory_iterator(out)) sums[k] += entry.file_size();
  }
  const std::uintmax_t plain_pdf = FileSize(dir + "/plain.pdf");
  const std::uintmax_t ocr_pdf = FileSize(dir + "/ocr.pdf");

  std::cout
      << "## PDF output: " << photos << " photos of 4000 x 3000 (" << photo_bytes / 1024
      << " KiB of JPEG), -j " << jobs << "\n\n"
      << "| output | wall time (s) | file (KiB) | page JPEGs inside (KiB) | file / page JPEGs |\n"
      << "|---|---|---|---|---|\n";
  std::printf("| JPEG pages in a folder | %.1f | %ju | | |\n", folder_time, page_files / 1024);
  std::printf("| PDF | %.1f | %ju | %ju | %.4f |\n", plain_time, plain_pdf / 1024, sums[0] / 1024,
              static_cast<double>(plain_pdf) / sums[0]);
  std::printf("| PDF with --ocr eng | %.1f | %ju | %ju | %.4f |\n\n", ocr_time, ocr_pdf / 1024,
              sums[1] / 1024, static_cast<double>(ocr_pdf) / sums[1]);

  // OCR speed on the page images of the searchable PDF.
  const std::vector<int> ppi = ImageResolutions(dir + "/ocr.pdf");
  const std::string blank = dir + "/blank.png";
  cv::imwrite(blank, cv::Mat(16, 16, CV_8UC1, cv::Scalar(255)));
  const auto load_start = Clock::now();
  rectilux::scan::OcrEngine engine("eng");
  const double load_seconds = Seconds(load_start);
  std::vector<double> startup;
  for (int k = 0; k < 3; ++k)
    startup.push_back(Run("tesseract '" + blank + "' '" + dir + "/t' --dpi 300 pdf"));
  const double tesseract_startup = Median(startup);

  std::cout << "| page | pixels | dpi | in rectilux-scan (s) | tesseract command (s) | without its "
               "start-up (s) | ratio |\n"
            << "|---|---|---|---|---|---|---|\n";
  double ours_total = 0, theirs_total = 0;
  std::vector<std::string> images;
  for (const auto& entry : fs::directory_iterator(dir + "/img_ocr")) images.push_back(entry.path());
  std::sort(images.begin(), images.end());
  for (std::size_t i = 0; i < images.size() && i < ppi.size(); ++i) {
    const cv::Mat page = cv::imread(images[i], cv::IMREAD_UNCHANGED);
    const auto start = Clock::now();
    engine.Recognize(page, false, ppi[i], "");
    const double ours = Seconds(start);
    const double command = Run("tesseract '" + images[i] + "' '" + dir + "/t' --dpi " +
                               std::to_string(ppi[i]) + " pdf");
    const double theirs = command - tesseract_startup;
    ours_total += ours;
    theirs_total += theirs;
    std::printf("| %zu | %d x %d | %d | %.2f | %.2f | %.2f | %.2f |\n", i + 1, page.cols, page.rows,
                ppi[i], ours, command, theirs, ours / theirs);
  }
  std::printf("| all | | | %.2f | | %.2f | %.2f |\n\n", ours_total, theirs_total,
              ours_total / theirs_total);
  std::printf(
      "Model loading, not counted: %.2f s here, %.2f s for the command (start-up on a blank "
      "image).\n",
      load_seconds, tesseract_startup);
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
