// The run of rectilux-scan: a pool of workers takes the photos in turn,
// each worker with its own Tesseract engines; the calling thread prints the
// outcome of each photo in argument order as soon as all photos before it
// are done, keeps the progress bar up to date and writes the report.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "common/failure.h"
#include "imageio/file_io.h"
#include "scan/ocr_engine.h"
#include "scan/pdf_writer.h"
#include "scan/scan_cli.h"
#include "scan/scan_photo.h"
#include "scan/scan_review.h"
#include "scan/upright.h"

namespace rectilux::scan {
namespace {

using Clock = std::chrono::steady_clock;

// Below this confidence of the finder, a page's outline is named as
// uncertain: on the real photos made harder, answers under it overlap the
// true page by 0.78 on average, those above 0.75 by 0.97.
constexpr double kUncertainPage = 0.25;

// What became of one photo.
struct Outcome {
  bool done = false;
  bool ok = false;
  std::string error;   // reason of the failure
  std::string notice;  // a message for a page that was written all the same
  std::string output;  // the file written
  ScannedPage page;    // image released once written
  cv::Size size;       // of the page written
  double outside = 0;  // share of the page's outline outside the photo
  UprightDecision upright;
  StageSeconds cpu;
  double seconds = 0;  // wall time of the photo
  // --- review window (issue 17) ---
  bool page_found = true;           // false: the page is the whole photo
  double confidence = 0;            // the finder's confidence in the page
  bool corners_by_hand = false;     // set in the review window: no confidence of the finder's
  bool skipped = false;             // left out in the review window
  std::vector<std::uint8_t> bytes;  // the encoded page, written after the review
  // --- PDF output (issue 17) ---
  PdfPage pdf;  // the page, ready for the PDF
};

// Reduces a failure's text to its bare reason, so that callers can put the program's or the
// photo's name before it. Trailing newlines go first, then one leading "Error: ".
std::string Reason(const Failure& f) {
  std::string text = f.text();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.rfind("Error: ", 0) == 0) text = text.substr(7);
  return text;
}

// JSON string literal.
std::string Json(const std::string& s) {
  std::string out = "\"";
  // Iterating as unsigned char keeps bytes from 0x80 up out of the control-character branch, so
  // UTF-8 names pass through unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Fixed notation with a set number of decimals, never an exponent: 1234.56 with one decimal gives
// 1234.6.
std::string Number(double v, int decimals) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(decimals) << v;
  return s.str();
}

std::string ReportText(const ScanOptions& o, const std::vector<Outcome>& outcomes) {
  std::string j = "[\n";
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const Outcome& r = outcomes[i];
    j += "  {\"input\": " + Json(o.photos[i]);
    j += ", \"status\": " + std::string(r.ok ? "\"ok\"" : r.skipped ? "\"skipped\"" : "\"failed\"");
    j += ", \"error\": " + (r.ok ? std::string("null") : Json(r.error));
    if (r.ok) {
      j += ", \"corners\": [";
      for (int k = 0; k < 4; ++k) {
        j += std::string(k ? ", " : "") + "[" + Number(r.page.corners[k].x, 1) + ", " +
             Number(r.page.corners[k].y, 1) + "]";
      }
      j += "], \"confidence\": " +
           (r.corners_by_hand ? std::string("null") : Number(r.page_found ? r.confidence : 0.0, 2));
      j += ", \"turn\": " + std::to_string(r.page.turn);
      j += ", \"output\": " + Json(r.output);
      j += ", \"width\": " + std::to_string(r.size.width);
      j += ", \"height\": " + std::to_string(r.size.height);
      j += ", \"outside\": " + Number(r.outside, 3);
    } else {
      j += ", \"corners\": null, \"confidence\": null, \"turn\": null, \"output\": null, "
           "\"width\": null, \"height\": null, \"outside\": null";
    }
    j += ", \"seconds\": " + Number(r.seconds, 3);
    j += ", \"rectilux\": " + (r.ok ? Json(RectiluxOptions(r.page.corners, r.page.turn)) : "null");
    j += i + 1 < outcomes.size() ? "},\n" : "}\n";
  }
  return j + "]\n";
}

// Minutes and seconds, with fractions cut off: 75.9 becomes 1:15. Minutes are not carried into
// hours, so 3600 gives 60:00.
std::string Elapsed(double seconds) {
  const int s = static_cast<int>(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d", s / 60, s % 60);
  return buf;
}

int TerminalWidth() {
  winsize ws{};
  // Fails when standard error is not a terminal; a reported width of 20 columns or less is also
  // replaced by 80, which keeps the caller's subtraction well above zero.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
  return 80;
}

// The progress line: "[#####.....] 3/20 0:12 receipt.jpg", cut to the
// terminal's width.
std::string ProgressLine(std::size_t done, std::size_t all, double seconds,
                         const std::string& current) {
  constexpr int kBar = 20;
  // Integer division rounds down, so the bar fills completely only at the end: 19 of 20 gives 19
  // marks, 1 of 3 gives 6. An empty run counts as full, which avoids dividing by zero.
  const int filled = all == 0 ? kBar : static_cast<int>(kBar * done / all);
  std::string line = "[" + std::string(filled, '#') + std::string(kBar - filled, '.') + "] " +
                     std::to_string(done) + "/" + std::to_string(all) + " " + Elapsed(seconds);
  // The file's own name: a long folder path would push it off the line.
  if (!current.empty()) line += " " + current.substr(current.find_last_of('/') + 1);
  // One column stays free so that the cursor does not wrap to the next line, where the carriage
  // return could no longer reach the bar's start.
  const std::size_t width = static_cast<std::size_t>(TerminalWidth() - 1);
  if (line.size() > width) line.resize(width);
  // Returns to the line's start, overwrites it and erases what a longer previous line left behind.
  return "\r" + line + "\033[K";
}

std::string VerboseLine(const std::string& photo, const Outcome& r) {
  std::ostringstream s;
  s << photo << ": ";
  const char* names[] = {"top-left", "top-right", "bottom-left", "bottom-right"};
  for (int k = 0; k < 4; ++k) {
    s << (k ? ", " : "") << names[k] << " " << Number(r.page.corners[k].x, 1) << ","
      << Number(r.page.corners[k].y, 1);
  }
  if (r.page_found) s << "; confidence " << Number(r.confidence, 2);
  s << "; turn " << r.page.turn;
  switch (r.upright.source) {
    case UprightSource::kOrientation:
      s << " (orientation, confidence " << Number(r.upright.orientation_confidence, 1) << ")";
      break;
    case UprightSource::kRecognition:
      s << " (recognition)";
      break;
    case UprightSource::kNoText:
      break;
  }
  s << "; " << r.size.width << " x " << r.size.height << "; " << Number(r.seconds, 2)
    << " s (CPU read " << Number(r.cpu.read, 2) << ", find " << Number(r.cpu.find, 2) << ", warp "
    << Number(r.cpu.warp, 2) << ", turn " << Number(r.cpu.turn, 2) << ", look "
    << Number(r.cpu.look, 2) << ", encode " << Number(r.cpu.encode, 2) << ") -> " << r.output;
  return s.str();
}

// True when both names lead to one existing file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Compares device and inode instead of names, so links and differently spelled paths to one file
  // match. If either file is missing the answer is false.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Accepts an existing folder or creates one. Only the last level is made, so a missing parent is a
// failure. Trailing slashes are dropped first, but a lone "/" is kept. `reason` is set only when
// false is returned.
bool MakeFolder(const std::string& path, std::string* reason) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is accepted as a folder.
  if (stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *reason = "exists and is not a folder";
    return false;
  }
  if (mkdir(p.c_str(), 0777) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

int RunScan(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            bool progress) {
  ScanOptions o;
  try {
    o = ParseScanCommandLine(argc, argv);
  } catch (const Failure& f) {
    (f.stream() == Stream::Out ? out : err) << f.text() << std::flush;
    return f.status();
  }

  // --- review window (issue 17): the window system first, before any work.
  std::unique_ptr<tuning::WindowLayer> review_windows;
  if (o.review) {
    try {
      review_windows = OpenReviewWindows();
    } catch (const Failure& f) {
      err << "rectilux-scan: " << Reason(f) << '\n' << std::flush;
      return kExitFailed;
    }
  }

  const OutKind kind = ClassifyOut(o.out);
  if (kind == OutKind::kPdf) {
    // --- PDF output (issue 17): settled before any photo is read. ---
    std::string problem;
    if (!o.ocr.empty()) {
      try {
        CheckOcrLanguages(o.ocr);
      } catch (const Failure& f) {
        problem = Reason(f);
      }
    }
    for (const std::string& file : {o.out, o.text}) {
      if (problem.empty() && !file.empty() && !o.force && imageio::detail::PathExists(file)) {
        problem = file + " exists (--force replaces it)";
      }
    }
    if (!problem.empty()) {
      err << "rectilux-scan: " << problem << '\n' << std::flush;
      return kExitFailed;
    }
  }
  if (kind == OutKind::kFolder) {
    std::string reason;
    if (!MakeFolder(o.out, &reason)) {
      err << "rectilux-scan: cannot create the folder " << o.out << ": " << reason << '\n'
          << std::flush;
      return kExitFailed;
    }
  }

  // --- PDF output (issue 17): each page is made ready for the PDF by its worker.
  PdfOptions pdf_options;
  if (kind == OutKind::kPdf) {
    pdf_options.paper = *ParsePaper(o.paper);
    pdf_options.jpeg_quality = o.quality;
    pdf_options.ocr_languages = o.ocr;
    pdf_options.text_path = o.text;
    pdf_options.force = o.force;
  }

  const std::size_t n = o.photos.size();
  std::vector<Outcome> outcomes(n);
  std::vector<std::string> targets(n);
  const std::string file_format = kind == OutKind::kFile ? FormatOfFile(o.out) : o.format;
  if (kind != OutKind::kPdf) {
    std::map<std::string, std::size_t> first_with_name;
    for (std::size_t i = 0; i < n; ++i) {
      targets[i] = kind == OutKind::kFile ? o.out : PageFileName(o.out, o.photos[i], o.format);
      auto [it, fresh] = first_with_name.emplace(targets[i], i);
      if (!fresh) {
        outcomes[i].done = true;
        outcomes[i].error = "its page would be " + targets[i] + ", the page of " +
                            o.photos[it->second] + " (rename one of them)";
      } else if (SameFile(targets[i], o.photos[i])) {
        outcomes[i].done = true;
        outcomes[i].error = "its page would replace the photo itself (choose another OUT)";
      } else if (!o.force && imageio::detail::PathExists(targets[i])) {
        outcomes[i].done = true;
        outcomes[i].error = targets[i] + " exists (--force replaces it)";
      }
    }
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t jobs =
      std::min<std::size_t>(o.jobs > 0 ? o.jobs : cores, std::max<std::size_t>(n, 1));
  // A pool of single-core workers: each runs its photo's library calls on
  // its own thread (OpenCV's loops and the JPEG reader's second band then
  // stay on it, as Tesseract's do), so that -j N keeps N cores busy and no
  // more. Only where the default pool has fewer photos than cores do
  // OpenCV's threads share the cores that the workers leave.
  const std::size_t per_worker = o.jobs > 0 ? 1 : std::max<std::size_t>(1, cores / jobs);
  cv::setNumThreads(static_cast<int>(per_worker));

  PhotoOptions photo_options;
  photo_options.look = o.look;
  photo_options.turn = !o.no_turn;
  // The review window lets the user place the corners where no page is found.
  photo_options.whole = o.whole || o.review;

  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<std::size_t> next{0};
  std::size_t finished = 0;
  std::vector<std::string> current(jobs);

  auto work = [&](std::size_t worker) {
    std::unique_ptr<UprightDetector> detector;
    std::string engine_error;
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n) break;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (outcomes[i].done) {
          ++finished;
          changed.notify_all();
          continue;
        }
        current[worker] = o.photos[i];
      }
      changed.notify_all();
      Outcome r;
      const auto start = Clock::now();
      try {
        if (photo_options.turn && !detector && engine_error.empty()) {
          try {
            detector = std::make_unique<UprightDetector>();
          } catch (const Failure& f) {
            engine_error = Reason(f);
          }
        }
        if (photo_options.turn && !detector) throw Failure::Error(engine_error);
        PhotoResult p = ScanPhoto(o.photos[i], photo_options, detector.get());
        r.page = std::move(p.page);
        r.upright = p.upright;
        r.cpu = p.cpu;
        r.size = r.page.image.size();
        r.outside = OutsideShare(r.page.corners, p.photo_size);
        if (p.whole_photo && o.whole) r.notice = "no page found, the whole photo is used";
        r.page_found = !p.whole_photo;
        r.confidence = p.confidence;
        // An outline the photo barely supports is named, so that the page
        // is looked at; the review window shows every page anyway.
        if (r.page_found && r.confidence < kUncertainPage && !o.review)
          r.notice = "page outline uncertain (confidence " + Number(r.confidence, 2) +
                     "), check the page or use --review";
        // A photo file cut short (a copy or download that stopped) gives a
        // page with a grey part: it is written, and named.
        if (p.ends_early) {
          r.notice = "the file ends early, part of the photo is missing" +
                     (r.notice.empty() ? std::string() : "; " + r.notice);
        }
        if (kind == OutKind::kPdf) {
          // --- PDF output (issue 17): the page is encoded once, here, and
          // only what goes into the PDF is kept until it is written.
          const double t0 = ThreadCpuSeconds();
          r.pdf = PreparePdfPage(r.page.image, o.look == Look::kBw, pdf_options);
          r.cpu.encode = ThreadCpuSeconds() - t0;
          r.output = o.out;
          r.page.image.release();
        } else {
          const double t0 = ThreadCpuSeconds();
          const std::vector<std::uint8_t> bytes = EncodePage(r.page.image, file_format, o.quality);
          r.cpu.encode = ThreadCpuSeconds() - t0;
          if (o.review) {
            r.bytes = bytes;  // written once the review is done
          } else {
            WritePageFile(bytes, targets[i], o.force);
            r.output = targets[i];
          }
          r.page.image.release();
        }
        r.ok = true;
      } catch (const Failure& f) {
        r.error = Reason(f);
      } catch (const cv::Exception& e) {
        r.error = "image processing failed (" + e.msg + ")";
      } catch (const std::bad_alloc&) {
        r.error = "out of memory";
      } catch (const std::exception& e) {
        r.error = e.what();
      }
      r.page.image.release();
      r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      r.done = true;
      {
        std::lock_guard<std::mutex> lock(mutex);
        outcomes[i] = std::move(r);
        ++finished;
        current[worker].clear();
      }
      changed.notify_all();
    }
  };

  const auto run_start = Clock::now();
  std::vector<std::thread> pool;
  for (std::size_t w = 0; w < jobs; ++w) pool.emplace_back(work, w);

  // Report in argument order; redraw the bar a few times a second.
  bool any_failed = false;
  std::size_t reported = 0;
  bool bar_shown = false;
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (reported < n) {
      changed.wait_for(lock, std::chrono::milliseconds(200));
      std::string text;
      while (reported < n && outcomes[reported].done) {
        const Outcome& r = outcomes[reported];
        const std::string& photo = o.photos[reported];
        if (!r.ok) {
          any_failed = true;
          text += "rectilux-scan: " + photo + ": " + r.error + "\n";
        } else if (!r.notice.empty()) {
          text += "rectilux-scan: " + photo + ": " + r.notice + "\n";
        }
        if (o.verbose && r.ok && !o.review) out << VerboseLine(photo, r) << '\n';
        ++reported;
      }
      if (o.verbose) out << std::flush;
      if (progress) {
        std::string now;
        for (const std::string& c : current) {
          if (!c.empty()) {
            now = c;
            break;
          }
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - run_start).count();
        if (bar_shown && !text.empty()) err << "\r\033[K";
        err << text << ProgressLine(finished, n, elapsed, now) << std::flush;
        bar_shown = true;
      } else if (!text.empty()) {
        err << text << std::flush;
      }
    }
  }
  for (std::thread& t : pool) t.join();
  if (bar_shown) err << "\r\033[K" << std::flush;

  // --- review window (issue 17): each page in argument order, then write. ---
  if (review_windows) {
    std::size_t to_show = 0, shown = 0;
    for (const Outcome& r : outcomes) to_show += r.ok ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
      Outcome& r = outcomes[i];
      if (!r.ok) continue;
      const std::string& photo = o.photos[i];
      ++shown;
      try {
        const cv::Mat image = ReadPhoto(photo);
        const ReviewResult choice =
            ReviewScannedPage(*review_windows, image, r.page, r.page_found,
                              std::to_string(shown) + "/" + std::to_string(to_show) + " " + photo);
        if (choice.choice == ReviewChoice::kStop) {
          CloseReviewWindows(*review_windows);
          err << "rectilux-scan: review stopped, nothing written\n" << std::flush;
          return kExitFailed;
        }
        if (choice.choice == ReviewChoice::kSkip) {
          r.ok = false;
          r.skipped = true;
          r.error = "skipped in review";
          r.bytes.clear();
          err << "rectilux-scan: " << photo << ": skipped in review\n" << std::flush;
        } else if (choice.choice == ReviewChoice::kRedo) {
          r.page = ScanWithCorners(image, choice.corners, choice.turn, o.look);
          r.corners_by_hand = choice.moved;
          r.size = r.page.image.size();
          r.outside = OutsideShare(r.page.corners, image.size());
          if (kind == OutKind::kPdf) {
            r.pdf = PreparePdfPage(r.page.image, o.look == Look::kBw, pdf_options);
          } else {
            r.bytes = EncodePage(r.page.image, file_format, o.quality);
          }
          r.page.image.release();
        }
      } catch (const Failure& f) {
        r.ok = false;
        r.error = Reason(f);
      } catch (const cv::Exception& e) {
        r.ok = false;
        r.error = "image processing failed (" + e.msg + ")";
      }
      if (!r.ok && !r.skipped) {
        any_failed = true;
        err << "rectilux-scan: " << photo << ": " << r.error << '\n' << std::flush;
      }
    }
    CloseReviewWindows(*review_windows);
    for (std::size_t i = 0; i < n && kind != OutKind::kPdf; ++i) {
      Outcome& r = outcomes[i];
      if (!r.ok) continue;
      try {
        WritePageFile(r.bytes, targets[i], o.force);
        r.output = targets[i];
        if (o.verbose) out << VerboseLine(o.photos[i], r) << '\n' << std::flush;
      } catch (const Failure& f) {
        r.ok = false;
        r.error = Reason(f);
        any_failed = true;
        err << "rectilux-scan: " << o.photos[i] << ": " << r.error << '\n' << std::flush;
      }
      r.bytes.clear();
    }
    for (std::size_t i = 0; i < n && kind == OutKind::kPdf && o.verbose; ++i) {
      if (outcomes[i].ok) out << VerboseLine(o.photos[i], outcomes[i]) << '\n' << std::flush;
    }
  }

  // --- PDF output (issue 17): one page per photo that succeeded, in order. ---
  if (kind == OutKind::kPdf) {
    std::vector<PdfPage> pages;
    for (Outcome& r : outcomes) {
      if (r.ok) pages.push_back(std::move(r.pdf));
      r.pdf = PdfPage{};
    }
    if (pages.empty()) {
      err << "rectilux-scan: " << o.out << ": no page to write, no PDF written\n" << std::flush;
      any_failed = true;
      for (Outcome& r : outcomes) r.output.clear();
    } else {
      pdf_options.jobs =
          static_cast<int>(std::min<std::size_t>(o.jobs > 0 ? o.jobs : cores, pages.size()));
      try {
        WritePdf(pages, pdf_options, o.out);
      } catch (const Failure& f) {
        err << "rectilux-scan: " << Reason(f) << '\n' << std::flush;
        any_failed = true;
        for (Outcome& r : outcomes) r.output.clear();
      }
    }
  }

  if (!o.report.empty()) {
    const std::string text = ReportText(o, outcomes);
    if (!imageio::detail::ReplaceFile(o.report,
                                      std::vector<std::uint8_t>(text.begin(), text.end()))) {
      err << "rectilux-scan: cannot write the report " << o.report << '\n' << std::flush;
      any_failed = true;
    }
  }
  return any_failed ? kExitFailed : kExitOk;
}

}  // namespace rectilux::scan
