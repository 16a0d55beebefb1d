// Entry point of rectilux-scan: phone photos to upright, clean pages.
#include <unistd.h>

#include <iostream>

#include "scan/scan_cli.h"

int main(int argc, char** argv) {
  return rectilux::scan::RunScan(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
