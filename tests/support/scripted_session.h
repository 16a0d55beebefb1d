// A tuning session wired to a scripted window layer and a text buffer, as
// the panel tests drive it, and the reading of drawn overlay colours.
#pragma once

#include <opencv2/core.hpp>

#include "common/text_sink.h"
#include "tuning/scripted_layer.h"
#include "tuning/session.h"

namespace rectilux::tuning {

struct ScriptedSession {
  ScriptedLayer win;
  BufferSink out;
  TuningSession session;

  ScriptedSession() {
    session.windows = &win;
    session.out = &out;
    session.show = true;
  }
  ScriptedSession(const ScriptedSession&) = delete;
  ScriptedSession& operator=(const ScriptedSession&) = delete;
};

// Anti-aliased 1 pixel lines reach about 90 % of their colour on their own
// centre line: each channel is read as on (above half) or off.
inline cv::Vec3b Tone(const cv::Vec3b& px) {
  cv::Vec3b t;
  for (int i = 0; i < 3; ++i) t[i] = px[i] > 127 ? 255 : 0;
  return t;
}

}  // namespace rectilux::tuning
