// Thin wrappers around the stb_image decoders (GIF, Photoshop, TGA) and the
// stb_image_write TGA encoder. The stb code itself is compiled, with static
// linkage, in stb_impl.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rectilux::imageio::detail {

// Width and height in pixels from the file header, without decoding.
// Returns false when none of the GIF, Photoshop or TGA readers accepts it.
bool StbDimensions(const std::uint8_t* data, std::size_t size, int* width, int* height);

// Decodes the first image of a GIF, Photoshop or TGA file into 8-bit RGB,
// 3 bytes per pixel, rows top to bottom. Returns nullptr on failure; a
// non-null result must be released with StbFree.
unsigned char* StbDecodeRgb(const std::uint8_t* data, std::size_t size, int* width, int* height);
void StbFree(unsigned char* pixels);

// Encodes a TGA file from `channels` (1 = grey, 3 = RGB) interleaved 8-bit
// samples, rows top to bottom, with or without run-length encoding.
// Returns false when stb refuses the image.
bool StbEncodeTga(const unsigned char* pixels, int width, int height, int channels, bool rle,
                  std::vector<std::uint8_t>* out);

}  // namespace rectilux::imageio::detail
