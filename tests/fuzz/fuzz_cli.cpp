// Fuzz target for the command-line phase: the input bytes become the
// argument vector (arguments separated by NUL bytes, argv[0] fixed), which
// goes through the parse, the help decision, the early checks, the gate,
// every value check and the output checks. A run may end in a Failure; any
// other exception, a crash, a sanitizer report or a malformed Failure is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/failure.h"
#include "imageio/image_io.h"

namespace {

// More than the 32 entries of the argument table, so that the refusal of
// long command lines is reached too.
constexpr std::size_t kMaxArguments = 40;

std::vector<std::string> SplitArguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size && args.size() < kMaxArguments; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty() && args.size() < kMaxArguments) args.push_back(current);
  return args;
}

// Every failure of the command-line phase is one message (help text,
// errors with the usage text, or one check line) ended by a line end, with
// status 1.
void CheckFailure(const rectilux::Failure& failure) {
  if (failure.status() != 1 || failure.text().empty() || failure.text().back() != '\n')
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = SplitArguments(data, size);
  args.insert(args.begin(), "rectilux");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  try {
    const rectilux::Settings settings =
        rectilux::cli::ParseCommandLine(static_cast<int>(args.size()), argv.data());
    // Only looks at the output path (existence, extension); writes nothing.
    (void)rectilux::imageio::PrepareOutput(settings, settings.output_path);
  } catch (const rectilux::Failure& failure) {
    CheckFailure(failure);
  }
  return 0;
}
