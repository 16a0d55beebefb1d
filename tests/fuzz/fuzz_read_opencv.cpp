// Fuzz target for ReadImage on the OpenCV route (BMP, JPEG, PNG, TIFF,
// WebP, recognised by content; JPEG through the direct reader first).
#include "read_fuzz_common.h"

RECTILUX_READ_FUZZ_TARGET("input", /*stb_route=*/false)
