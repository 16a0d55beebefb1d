#include "robust_util.h"

#include <sys/stat.h>

#include "cli/command_line.h"

namespace rectilux::testing {

std::string MessageOf(const ProgramResult& run) {
  const std::vector<std::string> err = Lines(run.err);
  if (!err.empty()) return err.front();
  const std::vector<std::string> out = Lines(run.out);
  if (!out.empty() && IsOutMessage(out.back())) return out.back();
  return "";
}

Outcome Classify(const ProgramResult& run, const std::string& output, bool expect_file) {
  const std::string streams =
      "\n--- stdout:\n" + run.out.substr(0, 2000) + "\n--- stderr:\n" + run.err.substr(0, 2000);
  if (!run.started || run.timed_out || run.signal != 0) {
    ADD_FAILURE() << "started " << run.started << ", timed out " << run.timed_out << ", signal "
                  << run.signal << streams;
    return Outcome::Broken;
  }
  if (run.status == 0) {
    struct stat st {};
    const bool written = ::stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (!run.err.empty() || (expect_file && !written)) {
      ADD_FAILURE() << "status 0 but stderr not empty or no output file" << streams;
      return Outcome::Broken;
    }
    return Outcome::Worked;
  }
  if (run.status != 1) {
    ADD_FAILURE() << "status " << run.status << streams;
    return Outcome::Broken;
  }
  // Status 1: exactly one "Error: " line on stderr and nothing else there,
  // or nothing on stderr and one of the stdout stage messages last.
  const std::vector<std::string> err = Lines(run.err);
  const std::vector<std::string> out = Lines(run.out);
  const bool one_err_line = err.size() == 1 && err[0].rfind("Error: ", 0) == 0 &&
                            err[0].size() > 7 && err[0].find("OpenCV") == std::string::npos &&
                            // the run driver's last resort for a library failure
                            // that no stage anticipated
                            err[0].rfind("Error: image processing failed", 0) != 0;
  const bool out_message = err.empty() && !out.empty() && IsOutMessage(out.back());
  // A value refused by the command-line checks: its line, then the usage text.
  const std::string usage = cli::UsageText();
  const bool check_message =
      run.err.size() > usage.size() &&
      run.err.compare(run.err.size() - usage.size(), usage.size(), usage) == 0 &&
      Lines(run.err.substr(0, run.err.size() - usage.size())).size() == 1;
  if (!one_err_line && !out_message && !check_message) {
    ADD_FAILURE() << "status 1 without one clear message" << streams;
    return Outcome::Broken;
  }
  return Outcome::Refused;
}

}  // namespace rectilux::testing
