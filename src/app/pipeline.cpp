// The run driver's stage sequence, readable top to bottom. For each stage:
// if its panel gate is open (show mode, option given, -show_n switch off)
// the stage's tuning panel runs; otherwise the stage function runs once.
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

// Show mode is compiled in only when the panels are linked; a build without
// them refuses -show honestly instead of pretending to tune.
#ifdef RECTILUX_PANELS
constexpr bool kPanelsAvailable = true;
#else
constexpr bool kPanelsAvailable = false;
#endif

bool Panel(const TuningSession& session, bool given, bool off) {
  return session.show && given && !off;
}

// Page corners in the working frame: the image's own corners, the -pos
// values, or the full detection followed by the -pos corrections.
Corners FindCorners(Settings& s, const cv::Mat& working, TuningSession& session, TextSink& out) {
  const cv::Size size = working.size();
  if (s.noperscrop.given) return ImageCorners(size.width, size.height);

  Corners corners;
  if (s.pos.given && s.pos.mode == 1) {
    corners = detect::ApplyPos(ImageCorners(size.width, size.height), s, size);
  } else {
    // Detection image, edge map and segments.
    const bool detection_given = s.procw.given || s.gblur.given || s.canny.given || s.line.given;
    detect::DetectionFrame frame;
    std::vector<cv::Vec4i> segments;
    if constexpr (kPanelsAvailable) {
      if (Panel(session, detection_given, session.off.detection)) {
        tuning::DetectionResult result = tuning::DetectionPanel(session, working, s);
        frame = std::move(result.frame);
        segments = std::move(result.segments);
      }
    }
    if (frame.image.empty()) {
      frame = detect::PrepareDetection(working, s.procw.width);
      if constexpr (kPanelsAvailable) {
        if (session.show) tuning::FixOverlayThickness(session, frame.P);
      }
      const detect::DetectionImages images = detect::BlurredCopies(frame.image, s.gblur.size);
      const cv::Mat edges = detect::EdgeMap(images, s.canny.first, s.canny.second);
      segments = detect::FindSegments(edges, s.line.threshold, frame.P);
    }

    // Horizontal and vertical candidates.
    if constexpr (kPanelsAvailable) {
      if (Panel(session, s.hvdeg.given, session.off.hvdeg)) {
        tuning::LineClassPanel(session, frame, segments, s);
      }
    }
    const detect::LineLists lines =
        detect::ClassifyLines(segments, s.hvdeg.degree, s.hvdeg.range, frame.P, frame.Hp);

    // One line per page edge.
    const double reach = detect::ReachLength(frame);
    if (s.outline.given) {
      const detect::OutlineIndices start = detect::OutlinePositions(s, lines);
      bool done = false;
      if constexpr (kPanelsAvailable) {
        if (Panel(session, true, session.off.outline)) {
          corners = tuning::OutlinePanel(session, frame, lines, start, reach, s);
          done = true;
        }
      }
      if (!done) corners = detect::OutlineCorners(lines, detect::SameLineRule(start, lines), reach);
      out.Line(detect::OutlineCountsLine(lines));
    } else {
      corners = detect::OutlineCorners(lines, detect::OutlineIndices{}, reach);
      if constexpr (kPanelsAvailable) {
        if (session.show && !session.off.show2 && !s.pos.given) {
          tuning::OutlineViewer(session, frame, corners, reach);
        }
      }
    }

    // Back to the working frame.
    detect::CheckCornerRange(corners, frame);
    detect::CheckConvexQuadrilateral(corners);
    corners = detect::ScaleToWorking(corners, frame, size);
    if (!s.pos.given) return corners;
    corners = detect::ApplyPos(corners, s, size);
  }

  // -pos given: corner editing panel, convexity, and the Pos line.
  if constexpr (kPanelsAvailable) {
    if (Panel(session, true, session.off.pos)) corners = tuning::CornerPanel(session, working, corners);
  }
  detect::CheckConvexQuadrilateral(corners);
  out.Line(detect::PosEchoLine(corners));
  return corners;
}

}  // namespace

cv::Mat RunPipeline(Settings& s, cv::Mat working, TuningSession& session, TextSink& out) {
  if (session.show && !kPanelsAvailable) {
    throw Failure::Error("Error: show mode is not available in this build");
  }

  // Input viewer.
  if constexpr (kPanelsAvailable) {
    if (session.show && !session.off.show1 && !s.rotpre.given && !s.crop.given &&
        !s.noperscrop.given) {
      tuning::ResultViewer(session, working);
    }
  }
  if (cli::SeparatorNeeded(s)) out.Line("");

  // Pre-rotation and pre-crop change the working image itself.
  if (s.rotpre.given) {
    if (Panel(session, true, session.off.rotpre)) {
      if constexpr (kPanelsAvailable) tuning::PreRotatePanel(session, working, s);
    } else {
      detect::PreRotateStage(working, s);
    }
  }
  if (s.crop.given) {
    const PixelEdges crop = detect::PreCropPixels(working, s);
    if (Panel(session, true, session.off.crop)) {
      if constexpr (kPanelsAvailable) tuning::PreCropPanel(session, working, crop);
    } else {
      working = detect::CutEdges(working, crop);
    }
  }

  // Page corners, output size, margins, and the one perspective warp.
  const Corners corners = FindCorners(s, working, session, out);
  correct::OutputSize size = correct::OutputSizeStage(corners, s);
  if constexpr (kPanelsAvailable) {
    if (session.show && s.outsize.range_given) {
      tuning::OutputSizePanel(session, working, corners, size, s);
    }
  }
  const cv::Size output(size.width, size.height);
  PixelEdges margins;
  if (s.margin.given) {
    margins = correct::MarginPixels(s.margin.amounts, output);
    if (Panel(session, true, session.off.margin)) {
      if constexpr (kPanelsAvailable) tuning::MarginPanel(session, working, corners, output, margins, s);
    }
  }
  const cv::Scalar background = correct::BackgroundColour(s.margin.red, s.margin.green, s.margin.blue);
  // Without panels nothing else holds the working image, so a warp that would
  // only copy it (exact image corners, no margins) keeps it as it is.
  if (session.show || !correct::WarpIsCopy(working.size(), corners, output, margins)) {
    working = correct::WarpToFrame(working, corners, output, margins, background, s.inter.method);
  }

  // Warped-image viewer, when no framing panel follows to show the result.
  if constexpr (kPanelsAvailable) {
    if (session.show && !session.off.show3 && !s.margin.given && !s.trim.given &&
        !s.rotaft.given && !s.outsize.range_given) {
      tuning::ResultViewer(session, working);
    }
  }

  // Trim and after-rotation.
  if (s.trim.given) {
    const PixelEdges trim = correct::TrimPixels(working, s);
    if (Panel(session, true, session.off.trim)) {
      if constexpr (kPanelsAvailable) tuning::TrimPanel(session, working, trim);
    } else {
      working = detect::CutEdges(working, trim);
    }
  }
  if (s.rotaft.given) {
    if (Panel(session, true, session.off.rotaft)) {
      if constexpr (kPanelsAvailable) tuning::AfterRotatePanel(session, working, s);
    } else {
      correct::AfterRotateStage(working, s);
    }
  }

  // Tone stages in their fixed order.
  if (s.autoconta.given) {
    if (Panel(session, true, session.off.autoconta)) {
      if constexpr (kPanelsAvailable) tuning::AdaptiveContrastPanel(session, working, s);
    } else {
      tone::AdaptiveContrastStage(working, s);
    }
  }
  if (s.autocont.given) {
    if (Panel(session, true, session.off.autocont)) {
      if constexpr (kPanelsAvailable) tuning::AutoContrastPanel(session, working, s);
    } else {
      tone::AutoContrastStage(working, s);
    }
  }
  if (s.levels.given) {
    if (Panel(session, true, session.off.levels)) {
      if constexpr (kPanelsAvailable) tuning::LevelsPanel(session, working, s);
    } else {
      tone::LevelsStage(working, s);
    }
  }
  if (s.nlmeans.given) {
    if (Panel(session, true, session.off.nlmeans)) {
      if constexpr (kPanelsAvailable) tuning::DenoisePanel(session, working, s);
    } else {
      tone::DenoiseStage(working, s);
    }
  }

  // At most one of grey, threshold or adaptive threshold.
  if (s.gray.given || s.bin.given || s.binadp.given) {
    if (s.gray.given) {
      working = tone::ToGray(working);
      if constexpr (kPanelsAvailable) {
        if (Panel(session, true, session.off.gray)) tuning::ResultViewer(session, working);
      }
    } else if (s.bin.given && Panel(session, true, session.off.bin)) {
      working = tone::ToGray(working);
      if constexpr (kPanelsAvailable) tuning::ThresholdPanel(session, working, s);
    } else if (!s.bin.given && Panel(session, true, session.off.binadp)) {
      working = tone::ToGray(working);
      if constexpr (kPanelsAvailable) tuning::AdaptiveThresholdPanel(session, working, s);
    } else {
      tone::MonochromeStage(working, s);
    }
  }
  return working;
}

}  // namespace rectilux::app
