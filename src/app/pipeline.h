// The fixed stage order of one run, from the image as read to the image
// that is written.
#pragma once

#include <opencv2/core.hpp>

#include "cli/settings.h"
#include "common/text_sink.h"
#include "tuning/session.h"

namespace rectilux::app {

// Runs every stage asked for on `image` and returns the final image (three
// channels, or one after the monochrome stage). In show mode the stages
// whose panel gate is open run their panels through `session`; the accepted
// values are written back into `settings`. Standard-output lines (separator,
// echo, outline and pos lines) go to `out`.
cv::Mat RunPipeline(Settings& settings, cv::Mat image, tuning::TuningSession& session,
                    TextSink& out);

}  // namespace rectilux::app
