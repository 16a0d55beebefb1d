// Fuzz target for ReadImage on the OpenCV route (BMP, JPEG, PNG, TIFF,
// WebP, recognised by content).
#include "read_fuzz_common.h"

namespace {
const std::string& Path() {
  static const std::string path = rectilux::fuzz::InputPath("input");
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rectilux::fuzz::Quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rectilux::fuzz::ReadOnce(Path(), data, size, /*stb_route=*/false);
}
