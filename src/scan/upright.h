// Deciding a page's quarter turn from its text, with Tesseract: the
// orientation detection of the "osd" model first; where it is unsure, the
// recognition confidence of the "eng" model under the candidate turns.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

namespace rectilux::scan {

// Where the decision came from, for -v and the tests.
enum class UprightSource {
  kNoText,       // nothing readable: the page is not turned
  kOrientation,  // the orientation detection was sure
  kRecognition,  // the recognition confidence of the candidate turns decided
};

struct UprightDecision {
  int turn = 0;  // clockwise quarter turn that makes the page upright: 0, 90, 180, 270
  UprightSource source = UprightSource::kNoText;
  // As the orientation detection gives it; a decision taken at its first
  // glance (fewer letters classified) has a smaller scale.
  double orientation_confidence = 0.0;
};

// One Tesseract engine pair. Not thread-safe: each worker thread owns one,
// made once and used for all of its pages. The models are loaded on first
// use (the recognition model only when a page needs it); a missing model
// throws Failure::Error naming the model.
class UprightDetector {
 public:
  UprightDetector();
  ~UprightDetector();
  UprightDetector(const UprightDetector&) = delete;
  UprightDetector& operator=(const UprightDetector&) = delete;

  // The turn for a straightened page (8-bit, one or three channels).
  UprightDecision Decide(const cv::Mat& page);

 private:
  struct Engines;
  std::unique_ptr<Engines> engines_;
};

// Silences Leptonica's own messages (Tesseract's go to /dev/null through
// its debug_file) and keeps Tesseract's parallel loops on their calling
// thread, for the whole process. Called by the detector's constructor;
// harmless to call again.
void PrepareOcrLibraries();

}  // namespace rectilux::scan
