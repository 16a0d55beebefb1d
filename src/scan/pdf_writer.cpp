/*
 * Builds one PDF from page images, in memory or written to a path. WritePdf checks the targets and
 * calls MakePdf, which takes one of two routes: without OCR languages Leptonica makes a PDF of
 * each page and joins them, otherwise Tesseract's renderer writes a searchable document to a
 * temporary folder, which is read back. Both routes bring each page to its final size and encoding
 * through Prepare and spread the pages over threads with RunParallel. PreparePdfPage does that
 * preparation ahead of time, so that MakePdf need not repeat it.
 */
#include "scan/pdf_writer.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <opencv2/imgproc.hpp>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/renderer.h>

#include "common/failure.h"
#include "imageio/file_io.h"
#include "imageio/image_io.h"
#include "imageio/jpeg_reader.h"
#include "imageio/jpeg_writer.h"
#include "scan/ocr_engine.h"
#include "scan/pdf_pix.h"

namespace rectilux::scan {
namespace {

// A page at its PDF size, encoded once.
struct PreparedPage {
  PageLayout layout;
  // Left empty for a page that came as JPEG bytes when nobody asked for its pixels.
  cv::Mat image;                   // at layout.pixels
  // Empty for black-and-white pages; the later steps tell the two kinds apart by this alone.
  std::vector<std::uint8_t> jpeg;  // colour and grey pages
};

// The page image resampled to `size`; black-and-white pages stay 0/255.
cv::Mat Resample(const cv::Mat& image, cv::Size size, bool bilevel) {
  // No copy is made here: the result shares its pixels with the input.
  if (image.size() == size) return image;
  const bool shrink = static_cast<double>(size.area()) < image.size().area();
  cv::Mat resized;
  // Averaging suits shrinking and cubic interpolation enlarging. The areas decide, so one side may
  // grow slightly while the page as a whole shrinks.
  cv::resize(image, resized, size, 0, 0, shrink ? cv::INTER_AREA : cv::INTER_CUBIC);
  // Interpolation leaves grey values at the edges. Up to 127 becomes 0 and from 128 on 255, the
  // same split that MatToPix uses.
  if (bilevel) cv::threshold(resized, resized, 127, 255, cv::THRESH_BINARY);
  return resized;
}

// The page at its PDF size, encoded; with `need_pixels` (for OCR) also the
// pixels of a page given only as its JPEG bytes.
PreparedPage Prepare(const PdfPage& page, const PdfOptions& options, bool need_pixels) {
  // Layout and JPEG quality were settled when the page was prepared, so the paper and quality in
  // `options` have no effect on this branch.
  if (page.prepared) {
    PreparedPage prepared;
    prepared.layout = page.layout;
    prepared.jpeg = page.jpeg;
    if (page.bilevel) {
      prepared.image = page.image;
    } else if (need_pixels &&
               !imageio::detail::DecodeJpeg(page.jpeg.data(), page.jpeg.size(),
                                            imageio::kMaxImagePixels, &prepared.image)) {
      throw Failure::Error("cannot decode a page's JPEG data");
    }
    // A black-and-white page must carry pixels at exactly its layout's size, any other page its
    // JPEG bytes.
    if ((page.bilevel && prepared.image.size() != page.layout.pixels) ||
        (!page.bilevel && page.jpeg.empty())) {
      throw Failure::Error("page image has an unsupported type");
    }
    return prepared;
  }
  if (page.image.empty() || page.image.depth() != CV_8U ||
      (page.image.channels() != 1 && page.image.channels() != 3) ||
      (page.bilevel && page.image.channels() != 1)) {
    throw Failure::Error("page image has an unsupported type");
  }
  PreparedPage prepared;
  prepared.layout = ChoosePageLayout(page.image.size(), options.paper);
  prepared.image = Resample(page.image, prepared.layout.pixels, page.bilevel);
  // Black-and-white pages get no JPEG; that is what later sends them to CCITT G4 or, with OCR, to
  // one-bit recognition.
  if (!page.bilevel) {
    imageio::detail::JpegSettings settings;
    settings.quality = options.jpeg_quality;
    settings.optimize = true;
    if (!imageio::detail::EncodeJpeg(prepared.image, settings, &prepared.jpeg)) {
      throw Failure::Error("cannot encode a page as JPEG");
    }
  }
  return prepared;
}

// Runs `work(worker, index)` for index 0..count-1 on up to `jobs` threads
// (worker is the thread's number); the first exception stops the others'
// next pages and is rethrown here.
void RunParallel(int count, int jobs, const std::function<void(int, int)>& work,
                 const std::function<void()>& on_failure = {}) {
  // At least one worker, and no more than there are pages: 5 pages with 8 jobs use 5.
  const int workers = std::max(1, std::min(jobs, count));
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  const auto loop = [&](int worker) {
    try {
      // The atomic counter hands out each index once and in ascending order. `failed` is looked at
      // only between pages, so a page already begun runs to its end unless `work` itself stops
      // early.
      for (int index = next++; index < count && !failed; index = next++) work(worker, index);
    } catch (...) {
      std::lock_guard<std::mutex> lock(error_mutex);
      // Later exceptions are dropped, but on_failure runs for each failing worker, with
      // error_mutex held. It must not throw, as the exception would leave the thread's function
      // and end the process.
      if (!error) error = std::current_exception();
      failed = true;
      if (on_failure) on_failure();
    }
  };
  std::vector<std::thread> threads;
  // The calling thread is worker 0, so a single job starts no thread.
  for (int worker = 1; worker < workers; ++worker) threads.emplace_back(loop, worker);
  loop(0);
  for (std::thread& thread : threads) thread.join();
  // Rethrown only after the joins, since the workers use this function's locals by reference.
  if (error) std::rethrow_exception(error);
}

struct LeptFree {
  void operator()(void* data) const { lept_free(data); }
};

// One page as a one-page PDF written by Leptonica.
std::vector<std::uint8_t> LeptonicaPage(const PreparedPage& page, std::size_t* image_bytes) {
  L_COMP_DATA* cid = nullptr;
  if (page.jpeg.empty()) {
    PixPtr pix = MatToPix(page.image, true, page.layout.dpi);
    if (pixGenerateCIData(pix.get(), L_G4_ENCODE, 0, 0, &cid) != 0 || !cid) {
      l_CIDataDestroy(&cid);
      throw Failure::Error("cannot encode a page as CCITT G4");
    }
  } else {
    // Leptonica takes the buffer over and frees it with the compressed data.
    auto* copy = static_cast<l_uint8*>(std::malloc(page.jpeg.size()));
    if (!copy) throw Failure::Error("out of memory for a page image");
    std::memcpy(copy, page.jpeg.data(), page.jpeg.size());
    cid = l_generateJpegDataMem(copy, page.jpeg.size(), 0);
    if (!cid) throw Failure::Error("cannot embed a page's JPEG data");
  }
  // The page size follows from this resolution: 1240 pixels at 150 dpi are 595.2 points. The
  // compressed size is read next because the conversion below consumes `cid`.
  cid->res = page.layout.dpi;
  *image_bytes = cid->nbytescomp;
  l_uint8* data = nullptr;
  std::size_t size = 0;
  // The compressed data now belongs to the PDF maker, which frees it.
  if (cidConvertToPdfData(cid, nullptr, &data, &size) != 0 || !data) {
    lept_free(data);
    throw Failure::Error("cannot make a PDF page");
  }
  // Frees Leptonica's buffer even when copying it into the vector throws.
  std::unique_ptr<l_uint8, LeptFree> owner(data);
  return std::vector<std::uint8_t>(data, data + size);
}

std::vector<std::uint8_t> ConcatenatePdfs(const std::vector<std::vector<std::uint8_t>>& documents) {
  if (documents.size() == 1) return documents.front();
  L_PTRA* list = ptraCreate(static_cast<l_int32>(documents.size()));
  for (const auto& document : documents)
    ptraAdd(list, l_byteaInitFromMem(document.data(), document.size()));
  l_uint8* data = nullptr;
  std::size_t size = 0;
  // The outcome is kept rather than thrown at once, so that the list and its byte arrays are
  // released on failure too.
  const bool ok = ptraConcatenatePdfToData(list, nullptr, &data, &size) == 0 && data;
  for (int i = 0; i < static_cast<int>(documents.size()); ++i) {
    // Without compaction the remaining items keep their places, so index i still finds document i.
    auto* bytes = static_cast<L_BYTEA*>(ptraRemove(list, i, L_NO_COMPACTION));
    l_byteaDestroy(&bytes);
  }
  ptraDestroy(&list, FALSE, FALSE);
  std::unique_ptr<l_uint8, LeptFree> owner(data);
  if (!ok) throw Failure::Error("cannot join the PDF pages");
  return std::vector<std::uint8_t>(data, data + size);
}

std::vector<std::uint8_t> MakeImagePdf(const std::vector<PdfPage>& pages, const PdfOptions& options,
                                       std::vector<PdfPageInfo>* info) {
  const int count = static_cast<int>(pages.size());
  // Each page has its own slot. Workers therefore need no lock, and the page order does not depend
  // on which finishes first.
  std::vector<std::vector<std::uint8_t>> documents(count);
  RunParallel(count, options.jobs, [&](int, int index) {
    // No pixels are needed on this route: a JPEG is embedded as it is.
    const PreparedPage prepared = Prepare(pages[index], options, false);
    std::size_t image_bytes = 0;
    documents[index] = LeptonicaPage(prepared, &image_bytes);
    if (info) {
      (*info)[index].layout = prepared.layout;
      (*info)[index].image_bytes = image_bytes;
    }
  });
  return ConcatenatePdfs(documents);
}

// A file only this run reads (no flush to disk, unlike the safe write).
bool WriteTemporaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first so that the file is closed after a short write as well; its result counts
  // because buffered data may fail only then.
  return std::fclose(file) == 0 && written;
}

// A private folder for the renderer's files, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/rectilux-scan-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp writes the generated name over the X's, hence the writable, null-terminated copy.
    // The folder is accessible to its owner only.
    if (!::mkdtemp(buffer.data()))
      throw Failure::Error("cannot make a temporary folder in " + pattern);
    path_ = buffer.data();
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // The overload with an error code does not report failures by throwing, as this may run while
    // another exception unwinds.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::uint8_t> MakeSearchablePdf(const std::vector<PdfPage>& pages,
                                            const PdfOptions& options,
                                            std::vector<PdfPageInfo>* info) {
  // Done before any folder, thread or engine exists, so a missing model is reported at once.
  CheckOcrLanguages(options.ocr_languages);
  SilenceOcrLibraries();
  const int count = static_cast<int>(pages.size());
  // The same limit as in RunParallel, so each worker number has a slot in `engines`.
  const int workers = std::max(1, std::min(options.jobs, count));
  TemporaryFolder folder;
  const std::string base = folder.path() + "/document";
  std::vector<std::string> texts(count);
  {
    // The renderer adds ".pdf" to `base`. It lives in this inner block so that its file is closed
    // before being read back, and inside `folder`'s lifetime so that the file is not removed under
    // it.
    tesseract::TessPDFRenderer renderer(base.c_str(), TessdataFolder().c_str(), false);
    if (!renderer.happy() || !renderer.BeginDocument(""))
      throw Failure::Error("cannot start the PDF");

    // Pages are recognised in parallel, each worker with its own engine,
    // and handed to the renderer strictly in page order.
    std::vector<std::unique_ptr<OcrEngine>> engines(workers);
    // Guards `turn`, the index of the next page to add, `stopped`, and the use of the renderer.
    std::mutex turn_mutex;
    std::condition_variable turn_changed;
    int turn = 0;
    bool stopped = false;
    RunParallel(
        count, workers,
        [&](int worker, int index) {
          // Made on the worker's first page and reused for its later ones; a worker that gets no
          // page loads no models.
          if (!engines[worker])
            engines[worker] = std::make_unique<OcrEngine>(options.ocr_languages);
          const PreparedPage prepared = Prepare(pages[index], options, true);
          std::string image_file;
          if (!prepared.jpeg.empty()) {
            image_file = folder.path() + "/page" + std::to_string(index) + ".jpg";
            if (!WriteTemporaryFile(image_file, prepared.jpeg)) {
              throw Failure::Error("cannot write a temporary file in " + folder.path());
            }
          }
          const auto start = std::chrono::steady_clock::now();
          // Recognition runs outside the lock, so pages overlap here. The time measured leaves out
          // the wait for the turn.
          texts[index] = engines[worker]->Recognize(prepared.image, prepared.jpeg.empty(),
                                                    prepared.layout.dpi, image_file);
          const double seconds =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          std::unique_lock<std::mutex> lock(turn_mutex);
          // A worker done with page 2 while `turn` is 1 sleeps until page 1 is added. This cannot
          // hang: indexes are handed out in ascending order, so the page awaited is already with
          // some worker, which either adds it or fails and sets `stopped`. The worker must wait
          // before taking another page, as its engine holds only the last one.
          turn_changed.wait(lock, [&] { return turn == index || stopped; });
          // Returns quietly; RunParallel rethrows the exception that caused the stop.
          if (stopped) return;
          // If this throws, the lock is released during unwinding, before the failure callback
          // takes the same mutex.
          if (!renderer.AddImage(&engines[worker]->api()))
            throw Failure::Error("cannot add a page to the PDF");
          ++turn;
          // Wakes all waiters because each waits for a different turn; waking just one could pick
          // a page that is not next.
          turn_changed.notify_all();
          lock.unlock();
          // Removed as soon as the page is in the PDF, to keep disk use low; after a failure the
          // folder's destructor clears what is left.
          if (!image_file.empty()) std::remove(image_file.c_str());
          if (info) {
            (*info)[index].layout = prepared.layout;
            (*info)[index].image_bytes = prepared.jpeg.empty() ? 0 : prepared.jpeg.size();
            (*info)[index].text = texts[index];
            (*info)[index].ocr_seconds = seconds;
          }
        },
        [&] {
          // Set under the mutex so that a worker between testing the condition and falling asleep
          // cannot miss the signal.
          std::lock_guard<std::mutex> lock(turn_mutex);
          stopped = true;
          turn_changed.notify_all();
        });
    if (!renderer.EndDocument() || !renderer.happy()) throw Failure::Error("cannot finish the PDF");
  }
  std::vector<std::uint8_t> bytes;
  if (!imageio::detail::ReadWholeFile(base + ".pdf", std::size_t{1} << 40, &bytes) ||
      bytes.empty()) {
    throw Failure::Error("cannot read back the PDF");
  }
  return bytes;
}

std::string Exists(const std::string& path) { return path + " exists (--force replaces it)"; }

}  // namespace

PdfPage PreparePdfPage(const cv::Mat& image, bool bilevel, const PdfOptions& options) {
  PreparedPage prepared = Prepare(PdfPage{image, bilevel}, options, false);
  PdfPage page;
  page.bilevel = bilevel;
  page.prepared = true;
  page.layout = prepared.layout;
  page.jpeg = std::move(prepared.jpeg);
  // Other pages keep just their JPEG bytes, which OCR decodes again later. When no resampling was
  // needed these pixels are still the caller's, so writing to that image would change the page.
  if (bilevel) page.image = prepared.image;
  return page;
}

std::vector<std::uint8_t> MakePdf(const std::vector<PdfPage>& pages, const PdfOptions& options,
                                  std::vector<PdfPageInfo>* info) {
  if (pages.empty()) throw Failure::Error("no page for the PDF");
  if (!options.text_path.empty() && options.ocr_languages.empty()) {
    throw Failure::Error("the text file needs OCR (--ocr LANG)");
  }
  // Sized before the workers start, as they write to their own elements by index.
  if (info) info->assign(pages.size(), PdfPageInfo{});
  static std::once_flag leptonica_settings;
  // These are process-wide settings, made once and before any page is encoded.
  std::call_once(leptonica_settings, [] {
    setMsgSeverity(L_SEVERITY_NONE);
    // Black-and-white pages as grey images, not as stencil masks: the page
    // keeps its white, and tools list the image as a 1-bit grey picture.
    l_pdfSetG4ImageMask(0);
  });
  return options.ocr_languages.empty() ? MakeImagePdf(pages, options, info)
                                       : MakeSearchablePdf(pages, options, info);
}

void WritePdf(const std::vector<PdfPage>& pages, const PdfOptions& options, const std::string& path,
              std::vector<PdfPageInfo>* info) {
  // Checked before the pages are processed, so that a refused target costs no encoding or
  // recognition.
  if (!options.force) {
    if (imageio::detail::PathExists(path)) throw Failure::Error(Exists(path));
    if (!options.text_path.empty() && imageio::detail::PathExists(options.text_path)) {
      throw Failure::Error(Exists(options.text_path));
    }
  }
  std::vector<PdfPageInfo> local;
  // The recognised text comes back only through this list, so a local one stands in when the
  // caller wants none.
  std::vector<PdfPageInfo>* pages_info = info ? info : &local;
  const std::vector<std::uint8_t> pdf = MakePdf(pages, options, pages_info);
  // The PDF goes first: if the text file then fails, the new PDF stays in place.
  if (!imageio::detail::ReplaceFile(path, pdf)) throw Failure::Error("cannot write " + path);
  if (!options.text_path.empty()) {
    std::string text;
    // A form feed ends every page, the last one included: "a" and "b" give "a\fb\f".
    for (const PdfPageInfo& page : *pages_info) text += page.text + "\f";
    if (!imageio::detail::ReplaceFile(options.text_path,
                                      std::vector<std::uint8_t>(text.begin(), text.end()))) {
      throw Failure::Error("cannot write " + options.text_path);
    }
  }
}

}  // namespace rectilux::scan
