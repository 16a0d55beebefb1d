// The steps that take one phone photo to one upright, finished page, each a
// plain function shared by rectilux-scan, its tests and its benchmarks:
// read, find, straighten, turn upright (upright.h), apply the look, write.
// Every step throws rectilux::Failure::Error with a short reason ("no page
// found", "not an image file", ...) that the program prefixes with the
// photo's name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.h"

namespace rectilux::scan {

enum class Look { kDocument, kPhoto, kGray, kBw };

struct ScannedPage {  // one straightened, upright, finished page
  cv::Mat image;      // 8-bit: BGR (document/photo), 1-channel grey (gray), 1-channel 0/255 (bw)
  std::array<cv::Point2d, 4>
      corners;   // photo pixels (as read, EXIF applied) of the output's TL, TR, BL, BR
  int turn = 0;  // 0, 90, 180, 270, clockwise
  Look look = Look::kDocument;
};

// The look's name on the command line ("document", "photo", "gray", "bw"),
// and back; nothing for an unknown name.
const char* LookName(Look look);
std::optional<Look> LookFromName(const std::string& name);

// Smallest side of a page that is written, in pixels, and the largest ratio
// of its long side to its short side.
constexpr int kMinPageSide = 200;
constexpr double kMaxPageAspect = 8.0;

// 1. Reads a photo as 8-bit BGR with its EXIF orientation applied, as
// rectilux reads it. A failure names the reason: "no such file", "is a
// folder", "HEIC images are not supported", "image is too large (W x H
// pixels)", "not an image file", "cannot be read (...)". A JPEG file cut
// short is read as far as it goes, the rest grey, as rectilux reads it;
// `ends_early`, when given, tells whether it was.
cv::Mat ReadPhoto(const std::string& path, bool* ends_early = nullptr);

// 2. The page's corners (TL, TR, BL, BR in the photo's pixels), or nothing
// when no credible page is in the photo; with `confidence`, also the
// finder's confidence in them (0 to 1).
std::optional<Corners> FindPageCorners(const cv::Mat& photo, double* confidence = nullptr);

// The size a straightened page gets from its corners (rectilux's automatic
// output size), and the check that a page of that size may be written:
// throws "page too small (W x H pixels)" or "page too narrow (W x H pixels)".
cv::Size PageSize(const Corners& corners);
void CheckPageSize(cv::Size size);

// 3. The page seen through `corners`, straightened with rectilux's
// perspective warp (Lanczos) at PageSize(corners), after CheckPageSize,
// with FillUnseen applied.
cv::Mat Straighten(const cv::Mat& photo, const Corners& corners);
// 3b. Paints the part of a straightened `page` that lies beyond the edges
// of its `photo` (a page cut by the frame, whose `corners` lie outside it),
// which the warp leaves black, with the paper that borders it. A page the
// photo saw whole is left as it is.
void FillUnseen(cv::Mat& page, cv::Size photo, const Corners& corners);
// The share of the page outline `corners` (in the photo's pixels) that lies
// outside the `photo`: 0 for a page the photo saw whole, to within 0.2 %.
double OutsideShare(const Corners& corners, cv::Size photo);

// 4b. The page turned clockwise by `turn` (0, 90, 180 or 270), and the
// photo positions of the turned page's corners, given those of the page
// before the turn.
cv::Mat TurnPage(const cv::Mat& page, int turn);
Corners TurnCorners(const Corners& corners, int turn);

// 5. The look: kDocument evens the background out to white and keeps the
// colour; kPhoto returns the page as it is; kGray is the document look in
// grey; kBw black text on white (0 and 255, one channel). A page of light
// writing on dark paper keeps its dark paper, evened out, in every look.
cv::Mat ApplyLook(const cv::Mat& page, Look look);
// The grey look without its mend of the page's sides (a sliver of desk
// along a side made paper): the copy the upright turn reads, whose text
// decisions proved sensitive to that mend on real pages.
cv::Mat EvenGrey(const cv::Mat& page);

// 6. Output formats for page files, by their extension key without the dot
// ("jpg", "png", "tif", "webp").
bool IsPageFormat(const std::string& format);
// The complete file for `image` in `format` (JPEG at `jpeg_quality`).
std::vector<std::uint8_t> EncodePage(const cv::Mat& image, const std::string& format,
                                     int jpeg_quality);
// Writes `bytes` to `path` whole or not at all (a temporary file beside it,
// renamed over it). Without `force` an existing `path` is left alone and
// throws "PATH exists (--force replaces it)".
void WritePageFile(const std::vector<std::uint8_t>& bytes, const std::string& path, bool force);

// The rectilux options that make the same page from the same photo: -pos in
// mode 1 (the corners before the turn, whole pixels) and, for a turned page,
// -rotaft. `corners` and `turn` are a ScannedPage's.
std::string RectiluxOptions(const Corners& corners, int turn);

}  // namespace rectilux::scan
