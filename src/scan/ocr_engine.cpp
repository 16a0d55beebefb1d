#include "scan/ocr_engine.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include "common/failure.h"
#include "scan/pdf_pix.h"

namespace rectilux::scan {
namespace {

constexpr const char* kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata/";

std::vector<std::string> SplitLanguages(const std::string& languages) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = languages.find('+', start);
    parts.push_back(
        languages.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return parts;
}

// A model name: letters, digits and '_', optionally after "script/".
bool IsLanguageName(const std::string& name) {
  std::string rest = name;
  if (rest.compare(0, 7, "script/") == 0) rest = rest.substr(7);
  if (rest.empty() || rest.size() > 40) return false;
  for (char c : rest) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Tesseract's recognition asks OpenMP for four threads per page. With one
// engine per core that oversubscribes the machine, and the waiting threads
// spin. Dynamic adjustment lets OpenMP give a page fewer threads when the
// cores are busy. The setting belongs to the calling thread; OpenMP is
// looked up at run time, as only Tesseract links it.
void LetOpenMpAdjustThreads() {
  using SetDynamic = void (*)(int);
  static const auto set_dynamic =
      reinterpret_cast<SetDynamic>(::dlsym(RTLD_DEFAULT, "omp_set_dynamic"));
  if (set_dynamic) set_dynamic(1);
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string TessdataFolder() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  std::string folder = (prefix && *prefix) ? prefix : kDebianTessdata;
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string OcrLanguagePackage(const std::string& language) {
  std::string name = language;
  if (name.compare(0, 7, "script/") == 0) {
    // Debian names the script models by their four-letter ISO 15924 codes.
    static const std::pair<const char*, const char*> kScripts[] = {
        {"Latin", "latn"},      {"Cyrillic", "cyrl"}, {"Greek", "grek"},   {"Arabic", "arab"},
        {"Devanagari", "deva"}, {"HanS", "hans"},     {"HanT", "hant"},    {"Hebrew", "hebr"},
        {"Japanese", "jpan"},   {"Hangul", "hang"},   {"Fraktur", "frak"}, {"Thai", "thai"},
    };
    std::string script = name.substr(7);
    std::string code = Lower(script.substr(0, 4));
    for (const auto& [long_name, iso] : kScripts) {
      if (script == long_name) code = iso;
    }
    return "tesseract-ocr-script-" + code;
  }
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return "tesseract-ocr-" + Lower(name);
}

void CheckOcrLanguages(const std::string& languages) {
  const std::vector<std::string> parts = SplitLanguages(languages);
  for (const std::string& part : parts) {
    if (!IsLanguageName(part)) {
      throw Failure::Error("bad OCR language list: '" + languages + "' (e.g. eng or deu+eng)");
    }
  }
  const std::string folder = TessdataFolder();
  for (const std::string& part : parts) {
    if (!IsRegularFile(folder + part + ".traineddata")) {
      throw Failure::Error("OCR language '" + part +
                           "' is not installed (install the Debian package " +
                           OcrLanguagePackage(part) + ")");
    }
  }
}

void SilenceOcrLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    setMsgSeverity(L_SEVERITY_NONE);
    // debug_file is one of Tesseract's process-wide settings: every tprintf
    // of every engine goes there.
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
  });
}

OcrEngine::OcrEngine(const std::string& languages)
    : api_(std::make_unique<tesseract::TessBaseAPI>()) {
  SilenceOcrLibraries();
  CheckOcrLanguages(languages);
  const std::string folder = TessdataFolder();
  if (api_->Init(folder.c_str(), languages.c_str(), tesseract::OEM_DEFAULT) != 0) {
    throw Failure::Error("cannot load OCR language '" + languages + "' from " + folder);
  }
}

OcrEngine::~OcrEngine() {
  if (api_) api_->End();
}

std::string OcrEngine::Recognize(const cv::Mat& page, bool bilevel, int dpi,
                                 const std::string& image_file) {
  LetOpenMpAdjustThreads();
  PixPtr pix = MatToPix(page, bilevel, dpi);
  api_->SetInputName(image_file.empty() ? nullptr : image_file.c_str());
  api_->SetImage(pix.get());  // Tesseract keeps its own reference
  api_->SetSourceResolution(dpi);
  if (api_->Recognize(nullptr) != 0) throw Failure::Error("text recognition failed");
  std::unique_ptr<char[]> text(api_->GetUTF8Text());
  return text ? std::string(text.get()) : std::string();
}

tesseract::TessBaseAPI& OcrEngine::api() { return *api_; }

}  // namespace rectilux::scan
