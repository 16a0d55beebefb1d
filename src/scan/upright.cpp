#include "scan/upright.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <opencv2/imgproc.hpp>

#include "common/failure.h"
#include "frame/frame.h"
#include "scan/scan_page.h"

namespace rectilux::scan {
namespace {

// The orientation detection works on a grey copy whose long side has
// kQuickSide pixels (scaled down or up): the text of full pages then has a
// height the detection is sure of, at a fraction of the full page's cost.
// Where it is unsure there, a larger copy (kCarefulSide) gives small print
// the height it needs.
constexpr int kQuickSide = 1400;
constexpr int kCarefulSide = 2000;
// The detection classifies up to five times min_characters_to_try letters
// of the page under all four turns, and that classification is most of its
// cost. A first glance classifies kGlanceLetters / 5 of them (the first
// ones of the same sample) and is taken when its confidence, which grows
// with the letters seen, reaches kSureGlance: kSureOrientation scaled to
// the smaller sample. Otherwise the full sample decides as before.
constexpr int kGlanceLetters = 20;
constexpr int kFullLetters = 50;  // Tesseract's own default
constexpr float kSureGlance = 2.5f;
// The recognition comparison runs up to four times on a page, so on a
// smaller copy.
constexpr int kRecognitionSide = 1400;
// Orientation confidence from which the detection is taken as it is
// (Tesseract calls 15 "reasonably confident"; below 6 its answer was wrong
// on some real ID cards and sparse sheets).
constexpr float kSureOrientation = 6.0f;
// A turn under which the recognition reads this many good words, with the
// orientation detection's vote for it, is taken without reading the others:
// under a wrong turn the real pages tried yielded at most a few.
constexpr int kClearWords = 25;
// A word counts for the recognition comparison with at least this
// confidence and this many letters or digits.
constexpr float kGoodWordConfidence = 70.0f;
constexpr int kGoodWordLength = 3;
// The recognition decides only with at least this many good words under
// its best turn, and at least twice as many (plus one) as under any other:
// sideways handwriting and foreign scripts yield a few chance "words" under
// every turn.
constexpr int kMinGoodWords = 3;
// Where the recognition does not decide, an orientation answer at least this
// confident is still taken (non-Latin pages, where the recognition model
// reads nothing).
constexpr float kFallbackOrientation = 4.0f;

const std::vector<std::string> kQuietNames = {"debug_file"};
const std::vector<std::string> kQuietValues = {"/dev/null"};

// A grey copy of the page with the paper evened out (so that shadows do not
// break the text apart), its long side scaled to `side` pixels; pages
// smaller than `side` are enlarged only when `enlarge`.
cv::Mat ReducedGrey(const cv::Mat& page, int side_wanted, bool enlarge) {
  cv::Mat grey;
  if (page.channels() == 3) {
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
  } else if (page.channels() == 4) {
    cv::cvtColor(page, grey, cv::COLOR_BGRA2GRAY);
  } else {
    grey = page;
  }
  const int side = std::max(grey.cols, grey.rows);
  cv::Mat scaled = grey;
  if (side > side_wanted || (enlarge && side < side_wanted)) {
    const double f = static_cast<double>(side_wanted) / side;
    cv::resize(grey, scaled, cv::Size(), f, f, f < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  }
  cv::Mat even = EvenGrey(scaled);
  return even.isContinuous() ? even : even.clone();
}

void SetGrey(tesseract::TessBaseAPI& api, const cv::Mat& grey) {
  api.SetImage(grey.data, grey.cols, grey.rows, 1, static_cast<int>(grey.step));
  // The photo has no meaningful resolution; a nominal 300 dpi keeps
  // Tesseract from guessing one (and from saying so).
  api.SetSourceResolution(300);
}

void InitEngine(tesseract::TessBaseAPI& api, const char* model) {
  if (api.Init(nullptr, model, tesseract::OEM_DEFAULT, nullptr, 0, &kQuietNames, &kQuietValues,
               false) != 0) {
    throw Failure::Error(std::string("Tesseract model \"") + model +
                         "\" is not installed (Debian package tesseract-ocr-" + model + ")");
  }
}

// Good words the recognition model reads on `grey` (already turned).
int GoodWords(tesseract::TessBaseAPI& api, const cv::Mat& grey, double* confidence_sum) {
  SetGrey(api, grey);
  if (api.Recognize(nullptr) != 0) return 0;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  int good = 0;
  *confidence_sum = 0;
  if (!it) return 0;
  do {
    const std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
    if (!word) continue;
    const float conf = it->Confidence(tesseract::RIL_WORD);
    int alnum = 0;
    for (const char* c = word.get(); *c; ++c) {
      if (std::isalnum(static_cast<unsigned char>(*c))) ++alnum;
    }
    if (alnum >= kGoodWordLength && conf >= kGoodWordConfidence) {
      ++good;
      *confidence_sum += conf;
    }
  } while (it->Next(tesseract::RIL_WORD));
  return good;
}

cv::Mat Turned(const cv::Mat& grey, int turn) {
  if (turn == 0) return grey;
  cv::Mat out;
  frame::RotateImage(grey, out, turn);
  return out;
}

}  // namespace

struct UprightDetector::Engines {
  std::unique_ptr<tesseract::TessBaseAPI> osd;
  std::unique_ptr<tesseract::TessBaseAPI> eng;

  tesseract::TessBaseAPI& Osd() {
    if (!osd) {
      auto api = std::make_unique<tesseract::TessBaseAPI>();
      InitEngine(*api, "osd");
      api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
      osd = std::move(api);
    }
    return *osd;
  }
  tesseract::TessBaseAPI& Eng() {
    if (!eng) {
      auto api = std::make_unique<tesseract::TessBaseAPI>();
      InitEngine(*api, "eng");
      api->SetPageSegMode(tesseract::PSM_AUTO);
      // The comparison asks how well the page reads as it is turned. The
      // layout analysis would otherwise find sideways lines and read them
      // turned back, so a page a quarter turn off still read well; and
      // what the classifier learns from one page would sway the next
      // page's reading, making the decision depend on the photos before.
      api->SetVariable("textord_tabfind_vertical_text", "0");
      api->SetVariable("classify_enable_learning", "0");
      eng = std::move(api);
    }
    return *eng;
  }
};

void PrepareOcrLibraries() {
  setMsgSeverity(L_SEVERITY_NONE);
  // Tesseract's parallel loops would start a team of OpenMP threads in every
  // worker, each spinning while it waits; the program runs one page per
  // core instead, so every parallel region runs on its calling thread.
  omp_set_max_active_levels(0);
}

UprightDetector::UprightDetector() : engines_(std::make_unique<Engines>()) {
  PrepareOcrLibraries();
  engines_->Osd();
}

UprightDetector::~UprightDetector() {
  if (engines_->osd) engines_->osd->End();
  if (engines_->eng) engines_->eng->End();
}

UprightDecision UprightDetector::Decide(const cv::Mat& page) {
  UprightDecision decision;
  if (page.empty()) return decision;

  // Orientation detection. Tesseract reports how far the image is turned
  // clockwise from upright; the page is turned back by the rest of a circle.
  tesseract::TessBaseAPI& osd = engines_->Osd();
  auto detect = [&osd](const cv::Mat& grey, int letters, int* turn, float* conf) {
    osd.SetVariable("min_characters_to_try", std::to_string(letters).c_str());
    SetGrey(osd, grey);
    int deg = 0;
    const char* script = nullptr;
    float script_conf = 0;
    const bool ok = osd.DetectOrientationScript(&deg, conf, &script, &script_conf);
    osd.Clear();
    *turn = (360 - ((deg % 360) + 360) % 360) % 360;
    return ok;
  };
  bool detected = false;
  int osd_turn = 0;
  float orient_conf = 0;
  auto decided = [&](float sure) {
    if (!detected || orient_conf < sure) return false;
    decision.turn = osd_turn;
    decision.source = UprightSource::kOrientation;
    decision.orientation_confidence = orient_conf;
    return true;
  };
  const cv::Mat quick = ReducedGrey(page, kQuickSide, true);
  const bool glanced = detect(quick, kGlanceLetters, &osd_turn, &orient_conf);
  detected = glanced;
  if (decided(kSureGlance)) return decision;
  detected = false;
  orient_conf = 0;
  for (int side : {kQuickSide, kCarefulSide}) {
    // Too few letters for a glance are too few for the full sample of the
    // same copy.
    if (side == kQuickSide && !glanced) continue;
    int turn = 0;
    float conf = 0;
    const bool ok = detect(side == kQuickSide ? quick : ReducedGrey(page, side, true), kFullLetters,
                           &turn, &conf);
    if (ok && (!detected || conf > orient_conf)) {
      detected = true;
      osd_turn = turn;
      orient_conf = conf;
    }
    if (decided(kSureOrientation)) return decision;
  }
  decision.orientation_confidence = orient_conf;

  // Unsure: read the page under the candidate turns and keep the one with
  // the most confidently read words. The detection's answer and its
  // opposite come first (its usual doubt is upside down or not); the
  // opposite is skipped when the detection's answer alone reads
  // kClearWords, and the other two are read only when neither of those
  // reads clearly.
  const cv::Mat small = ReducedGrey(page, kRecognitionSide, false);
  tesseract::TessBaseAPI& eng = engines_->Eng();
  int best_turn = 0;
  int best_words = 0;
  double best_conf = 0;
  int second_words = 0;
  auto consider = [&](int t) {
    double conf = 0;
    const int words = GoodWords(eng, Turned(small, t), &conf);
    if (words > best_words || (words == best_words && words > 0 && conf > best_conf)) {
      second_words = best_words;
      best_turn = t;
      best_words = words;
      best_conf = conf;
    } else {
      second_words = std::max(second_words, words);
    }
  };
  auto clear = [&] { return best_words >= kMinGoodWords && best_words >= 2 * second_words + 1; };
  consider(osd_turn);
  if (best_words < kClearWords) consider((osd_turn + 180) % 360);
  if (!clear()) {
    consider((osd_turn + 90) % 360);
    consider((osd_turn + 270) % 360);
  }
  eng.Clear();
  if (clear()) {
    decision.turn = best_turn;
    decision.source = UprightSource::kRecognition;
  } else if (detected && orient_conf >= kFallbackOrientation) {
    decision.turn = osd_turn;
    decision.source = UprightSource::kOrientation;
  }
  // Otherwise there is no text to go by: the page is not turned.
  return decision;
}

}  // namespace rectilux::scan
