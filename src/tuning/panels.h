// Entry points of the tuning panels and result viewers. The run driver calls
// a panel only when its gate is open (show mode, the stage's option given,
// its -show_n switch off); each panel wraps the stage's plain functions,
// returns the accepted result and prints the stage's echo line. Escape or a
// closed image window throws Failure::Abort().
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "cli/settings.h"
#include "common/geometry.h"
#include "correct/correct.h"
#include "detect/detect.h"
#include "tuning/session.h"

namespace rectilux::tuning {

// Plain viewer: shows `image` in the image window until a key accepts it;
// applies the one-time -show_win placement.
void ResultViewer(TuningSession& session, const cv::Mat& image);
// Closes every window (end of a show-mode run, before writing).
void CloseAllWindows(TuningSession& session);

// ---- Framing and tone panels (replace `working` with the accepted result,
//      and store the accepted values in `settings`) ----------------------
void PreRotatePanel(TuningSession& session, cv::Mat& working, Settings& settings);
void PreCropPanel(TuningSession& session, cv::Mat& working, Settings& settings);
// Output size and margin panels: parts of the warp stage, on its input and
// page corners; the accepted size and margins (in pixels) are stored as the
// stage's settings.
void OutputSizePanel(TuningSession& session, const cv::Mat& working, const Corners& corners,
                     Settings& settings);
void MarginPanel(TuningSession& session, const cv::Mat& working, const Corners& corners,
                 Settings& settings);
void TrimPanel(TuningSession& session, cv::Mat& working, Settings& settings);
void AfterRotatePanel(TuningSession& session, cv::Mat& working, Settings& settings);
void AdaptiveContrastPanel(TuningSession& session, cv::Mat& working, Settings& settings);
void AutoContrastPanel(TuningSession& session, cv::Mat& working, Settings& settings);
void LevelsPanel(TuningSession& session, cv::Mat& working, Settings& settings);
void DenoisePanel(TuningSession& session, cv::Mat& working, Settings& settings);
// `gray` is the one-channel grey image; replaced by the threshold result.
void ThresholdPanel(TuningSession& session, cv::Mat& gray, Settings& settings);
void AdaptiveThresholdPanel(TuningSession& session, cv::Mat& gray, Settings& settings);

// ---- Detection panels, overlays and the corner editing panel ------------
// Sets an automatic overlay thickness T1 from the processing width, once.
void FixOverlayThickness(TuningSession& session, int processing_width);

// Detection panel: tunes -procw, -gblur, -canny and -line.
detect::Detection DetectionPanel(TuningSession& session, const cv::Mat& working,
                                 Settings& settings);
// Line classification panel: tunes -hvdeg (angle and range).
void LineClassPanel(TuningSession& session, const detect::DetectionFrame& frame,
                    const std::vector<cv::Vec4i>& segments, Settings& settings);
// Outline panel: steps through the candidates; returns the corners in the
// detection frame (the counts line is printed by the caller).
Corners OutlinePanel(TuningSession& session, const detect::DetectionFrame& frame,
                     const detect::LineLists& lines, const detect::OutlineIndices& start,
                     double reach, Settings& settings);
// Outline viewer: the default outline on the detection image.
void OutlineViewer(TuningSession& session, const detect::DetectionFrame& frame,
                   const Corners& corners, double reach);
// Corner editing panel on the working image; returns the edited corners.
Corners CornerPanel(TuningSession& session, const cv::Mat& working, const Corners& corners);

}  // namespace rectilux::tuning
