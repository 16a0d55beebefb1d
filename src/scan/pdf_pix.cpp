/*
 * Copies an 8-bit OpenCV page into a newly allocated Leptonica image, row by row, packing the
 * pixels into Leptonica's 32-bit words. The result shares no memory with the page and is owned by
 * the returned PixPtr.
 */
#include "scan/pdf_pix.h"

#include <leptonica/allheaders.h>

#include "common/failure.h"

namespace rectilux::scan {

// pixDestroy drops one reference, so an image that Tesseract still holds outlives this pointer.
void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

PixPtr MatToPix(const cv::Mat& page, bool bilevel, int dpi) {
  if (page.empty() || page.depth() != CV_8U || (page.channels() != 1 && page.channels() != 3) ||
      (bilevel && page.channels() != 1)) {
    throw Failure::Error("page image has an unsupported type");
  }
  const int depth = bilevel ? 1 : (page.channels() == 3 ? 32 : 8);
  PixPtr pix(pixCreate(page.cols, page.rows, depth));
  if (!pix) throw Failure::Error("out of memory for a page image");
  pixSetResolution(pix.get(), dpi, dpi);
  if (depth == 32) pixSetSpp(pix.get(), 3);
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < page.rows; ++y) {
    // wpl counts 32-bit words, not bytes. The product is formed in ptrdiff_t so that large pages
    // do not overflow int.
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    const unsigned char* row = page.ptr<unsigned char>(y);
    if (depth == 32) {
      for (int x = 0; x < page.cols; ++x) {
        const unsigned char* bgr = row + 3 * x;
        // Reverses OpenCV's channel order: B, G, R = 10, 20, 30 becomes 0x1E140A00.
        line[x] = (static_cast<l_uint32>(bgr[2]) << L_RED_SHIFT) |
                  (static_cast<l_uint32>(bgr[1]) << L_GREEN_SHIFT) |
                  (static_cast<l_uint32>(bgr[0]) << L_BLUE_SHIFT);
      }
    } else if (depth == 8) {
      for (int x = 0; x < page.cols; ++x) SET_DATA_BYTE(line, x, row[x]);
    } else {
      // pixCreate clears the raster: every bit starts white.
      for (int x = 0; x < page.cols; ++x) {
        if (row[x] < 128) SET_DATA_BIT(line, x);
      }
    }
  }
  return pix;
}

}  // namespace rectilux::scan
