// Options at their extremes on a photographed page: every run either does
// the job or stops with its one message and status 1, quickly, without a
// crash and without running out of memory.
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "robust_util.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/synth_page.h"

namespace rectilux::testing {
namespace {

struct ExtremeCase {
  std::vector<std::string> options;
  Outcome expected;     // Worked, Refused, or Broken meaning "either of the two"
  std::string message;  // the refusal's message, when it is known
};

constexpr Outcome kEither = Outcome::Broken;

const std::string kTooLarge = "Error: output image is too large";

// Runs every case on a photographed page and checks its outcome.
void RunCases(const std::string& group, const std::vector<ExtremeCase>& cases) {
  TempDir dir;
  PageScene scene;
  scene.image_size = cv::Size(640, 480);
  scene.left_tilt = 3;
  scene.right_tilt = -3;
  ASSERT_TRUE(cv::imwrite(dir / "in.png", DrawPagePhoto(scene).image));
  int worked = 0, refused = 0;
  for (const ExtremeCase& c : cases) {
    std::string shown;
    for (const std::string& o : c.options) shown += o + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "-overwrite");
    args.push_back(dir / "in.png");
    args.push_back(dir / "out.png");
    ::unlink((dir / "out.png").c_str());
    const ProgramResult run = RunProgram(args);
    const Outcome outcome = Classify(run, dir / "out.png");
    if (c.expected != kEither) {
      EXPECT_EQ(outcome, c.expected) << Name(outcome) << ": " << MessageOf(run);
    }
    if (!c.message.empty()) {
      EXPECT_EQ(MessageOf(run), c.message);
    }
    worked += outcome == Outcome::Worked;
    refused += outcome == Outcome::Refused;
  }
  std::cout << "[ robust   ] extreme options, " << group << ": " << cases.size() << " cases, "
            << worked << " worked, " << refused << " refused with one message\n";
}

// Output size far beyond the 2^28-pixel frame limit, just beyond it, the
// smallest page; margins of fifty times the page and huge pixel counts.
TEST(ExtremeOptions, OutputSizeAndMargins) {
  RunCases(
      "size and margins",
      {
          {{"-outsize=100000,100000"}, Outcome::Refused, kTooLarge},
          {{"-outsize=2147483647,2147483647"}, Outcome::Refused, kTooLarge},
          {{"-outsize=16385,16384", "-noperscrop"}, Outcome::Refused, kTooLarge},
          {{"-outsize=1,1"}, Outcome::Worked, ""},
          {{"-margin=50.0,50.0,50.0,50.0"}, Outcome::Refused, kTooLarge},
          {{"-margin=2147483647,2147483647,2147483647,2147483647"}, Outcome::Refused, kTooLarge},
          {{"-margin=1.0,1.0,1.0,1.0,255,255,255"}, Outcome::Worked, ""},
      });
}

// Detection width far above the photo's and at the minimum, blur kernels
// wider than the detection image, every edge pixel, the weakest and the
// strongest line threshold, outline positions and corners far outside.
TEST(ExtremeOptions, Detection) {
  const std::string too_wide = "Error: blur kernel is larger than the detection image";
  RunCases("detection",
           {
               {{"-procw=100000"}, Outcome::Refused, "Error: detection image is too large"},
               {{"-procw=2147483647"}, Outcome::Refused, "Error: detection image is too large"},
               // 20000 x 15000 pixels: past the 2^28-pixel detection limit (about
               // 2.4 GB of detection copies otherwise).
               {{"-procw=20000"}, Outcome::Refused, "Error: detection image is too large"},
               {{"-procw=1920"}, kEither, ""},
               {{"-procw=5"}, kEither, ""},
               {{"-gblur=99999"}, Outcome::Refused, too_wide},
               {{"-gblur=2147483647"}, Outcome::Refused, too_wide},
               {{"-gblur=1001"},
                Outcome::Refused,
                too_wide},  // wider than the 1000 x 750 detection image
               {{"-procw=5", "-gblur=255"}, kEither, ""},  // wider, but small enough to always run
               {{"-canny=0,0", "-line=1"}, kEither, ""},
               {{"-line=2147483647"}, kEither, ""},
               {{"-hvdeg=180,0"}, kEither, ""},
               {{"-outline=100000,100000,100000,100000"},
                Outcome::Refused,
                "Error: line position is out of range"},
               {{"-pos=1,1e300,1e300,0,0,0,0,0,0"}, Outcome::Refused, ""},
               {{"-pos=0,-1e9,-1e9,1e9,-1e9,-1e9,1e9,1e9,1e9"}, Outcome::Refused, ""},
           });
}

// Crop and trim that leave nothing; tone stages at the ends of their ranges.
TEST(ExtremeOptions, FramingAndTone) {
  RunCases("framing and tone",
           {
               {{"-crop=0.999,0.999,0.999,0.999"}, Outcome::Refused, "Error: crop oversize"},
               {{"-crop=100000,0,0,0"}, Outcome::Refused, "Error: crop oversize"},
               {{"-trim=0.99,0.99,0.99,0.99"}, Outcome::Refused, "Error: trim oversize"},
               {{"-nlmeans=250,21,7"}, Outcome::Worked, ""},
               {{"-autoconta=512,2560,1"}, Outcome::Worked, ""},
               {{"-autocont=999.999"}, Outcome::Worked, ""},
               {{"-levels=1000,255,0,1000"}, Outcome::Worked, ""},
               {{"-binadp=99999,256"},
                Outcome::Refused,
                "Error: adaptive threshold block size is too large"},
               {{"-binadp=3,0"}, Outcome::Worked, ""},
               {{"-bin=0"}, Outcome::Worked, ""},
               {{"-rotpre=-270", "-rotaft=270", "-inter=nearest"}, Outcome::Worked, ""},
           });
}

}  // namespace
}  // namespace rectilux::testing
