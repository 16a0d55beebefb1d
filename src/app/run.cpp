// One run: command line, output checks, reading, the stage sequence and the
// final write. Failures travel as rectilux::Failure and are printed here.
#include "app/run.h"

#include <csignal>
#include <iostream>
#include <memory>
#include <new>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "app/pipeline.h"
#include "cli/command_line.h"
#include "common/failure.h"
#include "common/text_sink.h"
#include "imageio/image_io.h"
#include "tuning/highgui_layer.h"
#include "tuning/panels.h"
#include "tuning/session.h"

namespace rectilux::app {
namespace {

void Print(const Failure& failure) {
  std::ostream& os = failure.stream() == Stream::Out ? std::cout : std::cerr;
  os << failure.text() << std::flush;
}

}  // namespace

void Execute(int argc, const char* const* argv, TextSink& out, tuning::WindowLayer* windows) {
  Settings settings = cli::ParseCommandLine(argc, argv);
  const imageio::OutputPlan plan = imageio::PrepareOutput(settings, settings.output_path);
  cv::Mat image = imageio::ReadImage(settings.input_path);

  std::unique_ptr<tuning::WindowLayer> own_windows;
  if (settings.show.on && windows == nullptr) {
    own_windows = tuning::MakeHighguiLayer();
    windows = own_windows.get();
  }
  tuning::TuningSession session = tuning::MakeSession(settings, windows, &out);
  cv::Mat result = RunPipeline(settings, std::move(image), session, out);
  if (session.show) tuning::CloseAllWindows(session);
  if (!plan.test) imageio::WriteImage(plan, result);
}

int Main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) then fails with EFBIG and
  // becomes the write failure message, instead of the signal ending the
  // process and leaving its temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // The library's own diagnostics never reach the user's streams.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  try {
    StreamSink out(std::cout);
    Execute(argc, argv, out, nullptr);
    return 0;
  } catch (const Failure& failure) {
    Print(failure);
    return failure.status();
  } catch (const std::bad_alloc&) {
    Print(Failure::Error("Error: out of memory"));
  } catch (const cv::Exception& e) {
    // A library failure that no stage anticipated: still one clear line.
    Print(Failure::Error("Error: image processing failed: " + e.err));
  } catch (const std::exception& e) {
    Print(Failure::Error(std::string("Error: ") + e.what()));
  }
  return 1;
}

}  // namespace rectilux::app
