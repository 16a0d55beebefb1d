// One run of the program, from the argument vector to the exit status.
#pragma once

namespace rectilux::app {

// Parses, checks, reads, runs the pipeline and writes; prints a failure on
// the stream it names and returns its status (0 after a complete run).
int Main(int argc, char** argv);

}  // namespace rectilux::app
