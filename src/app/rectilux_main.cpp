// Program entry: runs one pass and turns a failure into its message, its
// stream and its exit status. The only place that prints a failure.
#include <cstdio>
#include <iostream>

#include "app/run.h"
#include "common/failure.h"

int main(int argc, char** argv) { return rectilux::app::Main(argc, argv); }
