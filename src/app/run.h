// One run of the program, from the argument vector to the exit status.
#pragma once

namespace rectilux {
class TextSink;
namespace tuning {
class WindowLayer;
}
}  // namespace rectilux

namespace rectilux::app {

// One run without printing failures: throws rectilux::Failure. Show mode
// uses `windows` when given, otherwise the real window system.
void Execute(int argc, const char* const* argv, TextSink& out, tuning::WindowLayer* windows);

// Parses, checks, reads, runs the pipeline and writes; prints a failure on
// the stream it names and returns its status (0 after a complete run).
int Main(int argc, char** argv);

}  // namespace rectilux::app
