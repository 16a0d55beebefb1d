// Entry point of rectilux-find: prints the page of a photo as the value of
// rectilux's -pos in mode 1.
#include <iostream>

#include "find/find_cli.h"

int main(int argc, char** argv) {
  return rectilux::find::RunFinder(argc, argv, std::cout, std::cerr);
}
