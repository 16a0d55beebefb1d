/*
 * Runs the page finder as a command-line program. The arguments become a FinderOptions, the photo
 * is read, turned and cropped as asked, and the corners found in it are printed on the output
 * stream. Problems travel as exceptions to RunFinder, which alone turns them into a message and an
 * exit status. A Failure carries its own text, stream and status, so the parsing code can end a
 * run without printing anything itself.
 */
#include "find/find_cli.h"

#include <cstdio>
#include <iostream>

#include "cli/fields.h"
#include "cli/option_parser.h"
#include "cli/option_table.h"
#include "common/failure.h"
#include "detect/detect.h"
#include "find/page_finder.h"
#include "imageio/image_io.h"

namespace rectilux::find {
namespace {

// Shared by FinderUsageText and the parser, so the printed help and the accepted options cannot
// drift apart.
void DeclareOptions(cmdline::Parser& p) {
  // -crop and -rotpre carry the same texts as in rectilux.
  p.add_option<std::string>("crop", cli::Option("crop").help, "");
  p.add_option<int>("rotpre", cli::Option("rotpre").help, 0);
  p.add_option<std::string>("debug", "=file        write the photo with the found page drawn on it",
                            "");
  p.add_flag("v", "                 also print the confidence of the page on the error stream");
  p.add_flag("help", "              print this message");
  p.set_footer("<input-image>");
  p.set_program_name("rectilux-find");
}

void WriteDebugImage(const std::string& path, const cv::Mat& image) {
  // Through the codec library loaded on demand, with imwrite's defaults.
  if (!imageio::WriteWithDefaults(path, image)) {
    throw Failure::Error("Error: failed to write debug image");
  }
}

}  // namespace

std::string ConfidenceLine(double confidence, double score) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "confidence %.2f (score %.3f)\n", confidence, score);
  return buf;
}

std::string FinderUsageText() {
  cmdline::Parser p;
  DeclareOptions(p);
  return p.usage();
}

FinderOptions ParseFinderCommandLine(int argc, const char* const* argv) {
  cmdline::Parser p;
  DeclareOptions(p);
  const std::string usage = p.usage();
  bool run_ok = p.parse(argc, argv);
  // Tested before the parse result is acted on, so -help wins over other mistakes on the same
  // command line.
  if (argc <= 1 || p.is_given("help")) throw Failure(usage, Stream::Out, 1);

  // Holds the complaint about -rotpre back, so that it is reported together with the parser's own
  // errors, ahead of them and the usage text.
  std::string early;
  const int rotpre = p.value_of<int>("rotpre");
  if (!cli::IsValidQuarterTurn(rotpre)) {
    early += cli::InvalidValueLine("rotpre", std::to_string(rotpre));
    run_ok = false;
  }
  if (!run_ok || p.positional().size() != 1) {
    throw Failure(early + p.error_text() + usage, Stream::Err);
  }

  FinderOptions o;
  o.settings.rotpre.given = p.is_given("rotpre");
  o.settings.rotpre.angle = rotpre;
  o.settings.crop.given = p.is_given("crop");
  if (o.settings.crop.given)
    cli::CheckEdgeAmounts(cli::TextOption(p, "crop", usage), o.settings.crop.amounts);
  o.debug_given = p.is_given("debug");
  o.debug_path = p.value_of<std::string>("debug");
  // An explicitly empty file name is refused here, before any image work starts.
  if (o.debug_given && o.debug_path.empty()) {
    throw Failure(cli::InvalidValueLine("debug", o.debug_path) + usage, Stream::Err);
  }
  o.verbose = p.is_given("v");
  o.settings.input_path = p.positional()[0];
  return o;
}

int RunFinder(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    const FinderOptions o = ParseFinderCommandLine(argc, argv);
    cv::Mat working = imageio::ReadImage(o.settings.input_path);
    // Turning comes first, so the crop amounts refer to the sides of the turned photo.
    if (o.settings.rotpre.given) detect::PreRotateStage(working, o.settings);
    if (o.settings.crop.given) detect::PreCropStage(working, o.settings);
    FinderDebug debug;
    const FinderParams params;
    const std::optional<FoundPage> found = FindPageWithConfidence(working, params, &debug);
    const std::optional<Corners> page =
        found ? std::optional<Corners>(found->corners) : std::nullopt;
    // Written before the check for a missing page, so a failed search still leaves a picture to
    // look at. The drawing, like the corners, is in the coordinates of the turned and cropped
    // image.
    if (o.debug_given) WriteDebugImage(o.debug_path, DrawFinderDebug(working, debug, page));
    if (o.verbose)
      err << ConfidenceLine(found ? found->confidence : 0.0, debug.score) << std::flush;
    // Caught by the first handler below, so this ending also takes its stream and status from the
    // Failure.
    if (!page) throw Failure::Error("Error: no page found");
    out << PosModeOneText(*page) << '\n' << std::flush;
    return 0;
  } catch (const Failure& f) {
    // The usage text asked for with -help goes to out, although its status is 1.
    std::ostream& os = f.stream() == Stream::Out ? out : err;
    os << f.text() << std::flush;
    return f.status();
  } catch (const cmdline::Error& e) {
    err << "Error: " << e.what() << '\n' << std::flush;
    return 1;
  } catch (const cv::Exception&) {
    // cv::Exception and std::bad_alloc derive from std::exception, so their handlers must stay
    // above the general one to keep their fixed messages.
    err << "Error: page search failed\n" << std::flush;
    return 1;
  } catch (const std::bad_alloc&) {
    err << "Error: out of memory\n" << std::flush;
    return 1;
  } catch (const std::exception& e) {
    // Any other library failure: still one clear line, never terminate.
    err << "Error: " << e.what() << '\n' << std::flush;
    return 1;
  } catch (...) {
    err << "Error: page search failed\n" << std::flush;
    return 1;
  }
}

}  // namespace rectilux::find
