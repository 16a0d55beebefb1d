// Entry point of rectilux-find: prints the page of a photo as the value of
// rectilux's -pos in mode 1.
#include <csignal>
#include <iostream>

#include "find/find_cli.h"

int main(int argc, char** argv) {
  // A -debug write past the file-size limit (ulimit -f) then fails with
  // EFBIG and becomes the write failure message, instead of the signal
  // ending the process and leaving its temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  return rectilux::find::RunFinder(argc, argv, std::cout, std::cerr);
}
