// The only translation unit that compiles stb_image and stb_image_write.
// Only the GIF, Photoshop and TGA readers and the TGA writer are used; no
// stdio, no float/HDR paths. Every stb symbol has static linkage, so no other
// copy of stb in the process can clash with this one.
#include "imageio/stb_codecs.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Largest single allocation stb may make, in bytes. The GIF reader keeps
// 4 bytes per pixel of the logical screen; this admits 2^28 pixels there and
// stops a crafted header from claiming gigabytes before any check of ours.
constexpr std::size_t kMaxStbAllocation = std::size_t{1} << 30;

void* StbMalloc(std::size_t size) {
  if (size > kMaxStbAllocation) return nullptr;
  return std::malloc(size);
}

void* StbRealloc(void* block, std::size_t size) {
  if (size > kMaxStbAllocation) return nullptr;
  return std::realloc(block, size);
}

}  // namespace

#define STBI_MALLOC(size) StbMalloc(size)
#define STBI_REALLOC(block, size) StbRealloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#define STBI_ONLY_PSD
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#include <stb/stb_image.h>

#define STBIW_MALLOC(size) std::malloc(size)
#define STBIW_REALLOC(block, size) std::realloc(block, size)
#define STBIW_FREE(block) std::free(block)
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace rectilux::imageio::detail {

bool StbDimensions(const std::uint8_t* data, std::size_t size, int* width, int* height) {
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX)) return false;
  int components = 0;
  return stbi_info_from_memory(data, static_cast<int>(size), width, height, &components) != 0;
}

unsigned char* StbDecodeRgb(const std::uint8_t* data, std::size_t size, int* width, int* height) {
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX)) return nullptr;
  stbi_set_flip_vertically_on_load(0);
  int components = 0;
  return stbi_load_from_memory(data, static_cast<int>(size), width, height, &components, 3);
}

void StbFree(unsigned char* pixels) { stbi_image_free(pixels); }

namespace {

// The output of one encode; `failed` once an append could not be made.
struct Output {
  std::vector<std::uint8_t>* bytes;
  bool failed = false;
};

// Called from stb's C frames: no C++ exception may unwind through them, so a
// failed append is recorded and every later one skipped.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<Output*>(context);
  if (out->failed) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  try {
    out->bytes->insert(out->bytes->end(), bytes, bytes + size);
  } catch (...) {
    out->failed = true;
  }
}

}  // namespace

bool StbEncodeTga(const unsigned char* pixels, int width, int height, int channels, bool rle,
                  std::vector<std::uint8_t>* out) {
  out->clear();
  stbi_flip_vertically_on_write(0);
  stbi_write_tga_with_rle = rle ? 1 : 0;
  Output output{out};
  const bool ok =
      stbi_write_tga_to_func(AppendBytes, &output, width, height, channels, pixels) != 0;
  if (ok && !output.failed) return true;
  out->clear();
  return false;
}

}  // namespace rectilux::imageio::detail
