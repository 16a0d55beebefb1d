// The run driver's stage sequence, readable top to bottom. Each stage runs
// when its option asks for it: its tuning panel when the panel opens (show
// mode, the -show_n switch off), otherwise the batch stage function. Which
// option opens which panel, and which viewers stand between the stages,
// come from the option table.
#include "app/pipeline.h"

#include <utility>

#include "cli/option_table.h"
#include "common/failure.h"
#include "common/geometry.h"
#include "correct/correct.h"
#include "detect/detect.h"
#include "tone/tone.h"
#include "tuning/panels.h"

namespace rectilux::app {
namespace {

using tuning::TuningSession;

// The stage of `option` is asked for on the command line.
bool Asked(const Settings& s, const char* option) { return cli::Asked(cli::Option(option), s); }

// The stage of `option` runs its panel: show mode, asked for, not switched off.
bool PanelOpens(const TuningSession& session, const Settings& s, const char* option) {
  const cli::OptionRow& row = cli::Option(option);
  return session.show && cli::Asked(row, s) && !cli::SwitchedOff(row, session.off);
}

// A plain viewer opens in show mode unless switched off or a panel of `step`
// follows that shows the image itself.
bool ViewerOpens(const TuningSession& session, const Settings& s, bool off, cli::Step step) {
  return session.show && !off && !cli::StepAsked(step, s);
}

using Panel = void (*)(TuningSession&, cv::Mat&, Settings&);
using Batch = void (*)(cv::Mat&, const Settings&);

// One stage of the working image: its panel or its batch function, when asked.
void Stage(const char* option, Panel panel, Batch batch, Settings& s, cv::Mat& working,
           TuningSession& session) {
  if (!Asked(s, option)) return;
  if (PanelOpens(session, s, option)) {
    panel(session, working, s);
  } else {
    batch(working, s);
  }
}

// Segments of the detection image: the detection panel or the batch chain.
detect::Detection Detection(Settings& s, const cv::Mat& working, TuningSession& session) {
  if (PanelOpens(session, s, "procw") || PanelOpens(session, s, "gblur") ||
      PanelOpens(session, s, "canny") || PanelOpens(session, s, "line")) {
    return tuning::DetectionPanel(session, working, s);
  }
  detect::Detection d = detect::Detect(working, s);
  if (session.show) tuning::FixOverlayThickness(session, d.frame.P);
  return d;
}

// Page corners in the detection frame: horizontal and vertical candidates,
// then one line per page edge.
Corners Outline(Settings& s, const detect::Detection& d, TuningSession& session, TextSink& out) {
  if (PanelOpens(session, s, "hvdeg")) tuning::LineClassPanel(session, d.frame, d.segments, s);
  const detect::LineLists lines =
      detect::ClassifyLines(d.segments, s.hvdeg.degree, s.hvdeg.range, d.frame.P, d.frame.Hp);
  const double reach = detect::ReachLength(d.frame);
  if (!s.outline.given) {
    const Corners corners = detect::OutlineCorners(lines, detect::OutlineIndices{}, reach);
    if (session.show && !session.off.show2 && !s.pos.given) {
      tuning::OutlineViewer(session, d.frame, corners, reach);
    }
    return corners;
  }
  const detect::OutlineIndices start = detect::OutlinePositions(s, lines);
  const Corners corners =
      PanelOpens(session, s, "outline")
          ? tuning::OutlinePanel(session, d.frame, lines, start, reach, s)
          : detect::OutlineCorners(lines, detect::SameLineRule(start, lines), reach);
  out.Line(detect::OutlineCountsLine(lines));
  return corners;
}

// Page corners in the working frame: the image's own corners, the -pos
// values, or the detection followed by the -pos corrections.
Corners FindCorners(Settings& s, const cv::Mat& working, TuningSession& session, TextSink& out) {
  const cv::Size size = working.size();
  if (s.noperscrop.given) return ImageCorners(size.width, size.height);

  Corners corners;
  if (s.pos.given && s.pos.mode == 1) {
    corners = detect::ApplyPos(ImageCorners(size.width, size.height), s, size);
  } else {
    const detect::Detection d = Detection(s, working, session);
    corners = Outline(s, d, session, out);
    detect::CheckCornerRange(corners, d.frame);
    detect::CheckConvexQuadrilateral(corners);
    corners = detect::ScaleToWorking(corners, d.frame, size);
    if (!s.pos.given) return corners;
    corners = detect::ApplyPos(corners, s, size);
  }

  // -pos given: corner editing panel, convexity, and the Pos line.
  if (PanelOpens(session, s, "pos")) corners = tuning::CornerPanel(session, working, corners);
  detect::CheckConvexQuadrilateral(corners);
  out.Line(detect::PosEchoLine(corners));
  return corners;
}

// Output size, margins and the one perspective warp.
void Warp(Settings& s, const Corners& corners, cv::Mat& working, TuningSession& session) {
  if (PanelOpens(session, s, "outsize")) tuning::OutputSizePanel(session, working, corners, s);
  if (PanelOpens(session, s, "margin")) tuning::MarginPanel(session, working, corners, s);
  // Without panels nothing else holds the working image, so a warp that would
  // only copy it (exact image corners, no margins) keeps it as it is.
  const correct::WarpFrame frame = correct::WarpFrameOf(corners, s);
  if (session.show || !correct::WarpIsCopy(working.size(), corners, frame.output, frame.margins)) {
    correct::WarpStage(working, corners, s);
  }
}

// At most one of grey, threshold or adaptive threshold.
void Monochrome(Settings& s, cv::Mat& working, TuningSession& session) {
  if (!s.gray.given && !s.bin.given && !s.binadp.given) return;
  if (s.gray.given) {
    working = tone::ToGray(working);
    if (PanelOpens(session, s, "gray")) tuning::ResultViewer(session, working);
  } else if (s.bin.given && PanelOpens(session, s, "bin")) {
    working = tone::ToGray(working);
    tuning::ThresholdPanel(session, working, s);
  } else if (!s.bin.given && PanelOpens(session, s, "binadp")) {
    working = tone::ToGray(working);
    tuning::AdaptiveThresholdPanel(session, working, s);
  } else {
    tone::MonochromeStage(working, s);
  }
}

}  // namespace

cv::Mat RunPipeline(Settings& s, cv::Mat working, TuningSession& session, TextSink& out) {
  if (ViewerOpens(session, s, session.off.show1, cli::Step::Prepare)) {
    tuning::ResultViewer(session, working);
  }
  if (cli::SeparatorNeeded(s)) out.Line("");

  Stage("rotpre", tuning::PreRotatePanel, detect::PreRotateStage, s, working, session);
  Stage("crop", tuning::PreCropPanel, detect::PreCropStage, s, working, session);

  const Corners corners = FindCorners(s, working, session, out);
  Warp(s, corners, working, session);
  if (ViewerOpens(session, s, session.off.show3, cli::Step::Frame)) {
    tuning::ResultViewer(session, working);
  }

  Stage("trim", tuning::TrimPanel, correct::TrimStage, s, working, session);
  Stage("rotaft", tuning::AfterRotatePanel, correct::AfterRotateStage, s, working, session);
  Stage("autoconta", tuning::AdaptiveContrastPanel, tone::AdaptiveContrastStage, s, working,
        session);
  Stage("autocont", tuning::AutoContrastPanel, tone::AutoContrastStage, s, working, session);
  Stage("levels", tuning::LevelsPanel, tone::LevelsStage, s, working, session);
  Stage("nlmeans", tuning::DenoisePanel, tone::DenoiseStage, s, working, session);
  Monochrome(s, working, session);
  return working;
}

}  // namespace rectilux::app
