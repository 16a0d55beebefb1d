// The parse of one command line on the option table: help, the early
// checks, the gate, the copy into Settings and the value checks.
#include "cli/command_line.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/option_parser.h"
#include "cli/option_table.h"
#include "common/failure.h"

namespace rectilux::cli {

namespace {

// The argument table holds the program path and at most 31 arguments; a
// longer command line is refused as a whole rather than cut short.
constexpr int kMaxArgumentCount = 32;

// A one-number option's value as read, in the failure line of its check.
double ValueOf(const cmdline::Parser& p, const OptionRow& o) {
  return o.kind == ValueKind::Int ? p.value_of<int>(o.name) : p.value_of<double>(o.name);
}

// The value as the failure line shows it: an integer in full, a number in
// the stream's default format.
std::string Format(const cmdline::Parser& p, const OptionRow& o) {
  if (o.kind == ValueKind::Int) return std::to_string(p.value_of<int>(o.name));
  std::ostringstream os;
  os << p.value_of<double>(o.name);
  return os.str();
}

}  // namespace

std::string UsageText() {
  cmdline::Parser p;
  DeclareOptions(p);
  return p.usage();
}

Settings ParseCommandLine(int argc, const char* const* argv) {
  cmdline::Parser p;
  DeclareOptions(p);
  const std::string usage = p.usage();

  if (argc > kMaxArgumentCount) {
    throw Failure("Error: too many arguments (at most 31 are accepted)\n" + usage, Stream::Err);
  }

  bool run_ok = p.parse(argc, argv);

  // Help: the usage text on standard output, whatever the parse reported.
  if (argc == 1 || p.is_given("help")) throw Failure(usage, Stream::Out, 1);

  // Early checks: their lines come first on the error stream, before the
  // collected parse errors and the usage text of the failure exit.
  std::string early;
  for (const OptionRow& o : Options()) {
    if (o.valid == nullptr) continue;
    if (!o.valid(ValueOf(p, o))) {
      early += InvalidValueLine(o.name, Format(p, o));
      run_ok = false;
    }
  }

  // Gate: the failure exit unless everything so far passed and exactly two
  // paths were given.
  if (!run_ok || p.positional().size() != 2) {
    throw Failure(early + p.error_text() + usage, Stream::Err);
  }

  Settings s;
  std::vector<const OptionRow*> checks;
  for (const OptionRow& o : Options()) {
    if (o.given) o.given(s) = p.is_given(o.name);
    if (o.store) o.store(s, ValueOf(p, o));
    if (o.kind == ValueKind::Text && o.given(s)) checks.push_back(&o);
  }
  s.show.on = s.show.given || s.show_win.given;

  // Value checks in their fixed order; the first failure ends the run.
  std::sort(checks.begin(), checks.end(),
            [](const OptionRow* a, const OptionRow* b) { return a->check_order < b->check_order; });
  for (const OptionRow* o : checks) ReadValue(*o, TextOption(p, o->name, usage), s);

  s.input_path = p.positional()[0];
  s.output_path = p.positional()[1];
  return s;
}

}  // namespace rectilux::cli
