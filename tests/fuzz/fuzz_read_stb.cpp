// Fuzz target for ReadImage on the stb route (TGA family, GIF, Photoshop).
#include "read_fuzz_common.h"

RECTILUX_READ_FUZZ_TARGET("input.tga", /*stb_route=*/true)
