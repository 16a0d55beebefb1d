// Encoders that call back into C++ from libpng's and stb's C code: a C++
// exception (an allocation failure while appending output) must not unwind
// through those C frames; the encoder reports a failure instead.
//
// This file replaces the global operator new and delete of test_imageio, so
// that an allocation above a threshold can be made to fail on purpose.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <opencv2/core.hpp>

#include "imageio/png_writer.h"
#include "imageio/stb_codecs.h"

namespace {
// 0: every allocation is served; otherwise allocations larger than this fail.
std::atomic<std::size_t> g_fail_above{0};
}  // namespace

void* operator new(std::size_t size) {
  const std::size_t limit = g_fail_above.load();
  if (limit != 0 && size > limit) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The compiler sees free() of memory from operator new; here it is malloc's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

// Allocations above `bytes` fail while an object of this type lives.
struct FailingAllocations {
  explicit FailingAllocations(std::size_t bytes) { g_fail_above = bytes; }
  ~FailingAllocations() { g_fail_above = 0; }
};

// Noise: no encoder compresses it below a few hundred KiB.
cv::Mat Noise() {
  cv::Mat image(400, 400, CV_8UC3);
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
  return image;
}

TEST(CBoundary, OutputThatCannotGrowFailsTheEncodeWithoutUnwindingThroughC) {
  const cv::Mat image = Noise();
  std::vector<std::uint8_t> png, tga;
  {
    const FailingAllocations limit(64 * 1024);
    bool ok = true;
    EXPECT_NO_THROW(ok = rectilux::imageio::detail::EncodePng(image, 0, &png));
    EXPECT_FALSE(ok);
    EXPECT_NO_THROW(ok = rectilux::imageio::detail::StbEncodeTga(image.data, image.cols, image.rows,
                                                                 3, false, &tga));
    EXPECT_FALSE(ok);
  }
  EXPECT_TRUE(png.empty());
  EXPECT_TRUE(tga.empty());
  // With memory to spare both work again.
  EXPECT_TRUE(rectilux::imageio::detail::EncodePng(image, 0, &png));
  EXPECT_TRUE(
      rectilux::imageio::detail::StbEncodeTga(image.data, image.cols, image.rows, 3, false, &tga));
  EXPECT_GT(tga.size(), 400u * 400 * 3);
}

}  // namespace
