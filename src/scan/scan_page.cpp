/*
 * Takes a photo from file to encoded page file in separate steps that share no state: the caller
 * hands each result to the next. ReadPhoto yields pixels, FindPageCorners the outline, Straighten
 * the flat page, TurnPage the rotated one, EncodePage the bytes, and WritePageFile stores them.
 * Corners stay in the order top-left, top-right, bottom-left, bottom-right, so a page that is
 * turned needs TurnCorners with the same angle. Failures caught from the libraries are rethrown
 * with a short reason.
 */
#include "scan/scan_page.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "cli/settings.h"
#include "common/failure.h"
#include "correct/correct.h"
#include "find/page_finder.h"
#include "frame/frame.h"
#include "imageio/file_io.h"
#include "imageio/header_probe.h"
#include "imageio/image_io.h"

namespace rectilux::scan {
namespace {

std::string SizeText(long long width, long long height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// The ISO media brands of HEIF stills (HEIC, HEIF) and AVIF, which no
// decoder of the program reads.
std::string IsoMediaKind(const std::vector<unsigned char>& head) {
  // Bytes 0 to 3 hold the box size, 4 to 7 "ftyp" and 8 to 11 the major brand, so fewer than 12
  // bytes cannot be judged.
  if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return {};
  const std::string brand(reinterpret_cast<const char*>(head.data()) + 8, 4);
  if (brand == "avif" || brand == "avis") return "AVIF";
  if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "heim" ||
      brand == "heis" || brand == "mif1" || brand == "msf1") {
    return "HEIC";
  }
  return {};
}

// Whether the JPEG file at `path`, whose first bytes are `head`, ends
// before its image does (imageio::detail::JpegEndsEarly). A file ending in
// the end-of-image marker, as nearly every one does, is not read again.
bool JpegFileEndsEarly(const std::string& path, const std::vector<unsigned char>& head) {
  // Without the start-of-image marker FF D8 the file is no JPEG, and is never reported as cut
  // short.
  if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8) return false;
  {
    // Opening at the end makes tellg() the file size, which must be at least 2 before stepping
    // back two bytes.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    char tail[2] = {0, 0};
    if (in && in.tellg() >= 2 && in.seekg(-2, std::ios::end) && in.read(tail, 2) &&
        static_cast<unsigned char>(tail[0]) == 0xFF && static_cast<unsigned char>(tail[1]) == 0xD9)
      return false;
  }
  std::vector<std::uint8_t> bytes;
  // A file that cannot be read whole here also counts as not cut short.
  return imageio::detail::ReadWholeFile(path, imageio::kMaxInputFileBytes, &bytes) &&
         imageio::detail::JpegEndsEarly(bytes.data(), bytes.size());
}

}  // namespace

const char* LookName(Look look) {
  switch (look) {
    case Look::kDocument:
      return "document";
    case Look::kPhoto:
      return "photo";
    case Look::kGray:
      return "gray";
    case Look::kBw:
      return "bw";
  }
  // Reached only by a value outside the enum.
  return "document";
}

std::optional<Look> LookFromName(const std::string& name) {
  // Matching goes through LookName, so both directions share one spelling. A new look must be
  // added to this list too, or its name stays unknown.
  for (Look l : {Look::kDocument, Look::kPhoto, Look::kGray, Look::kBw}) {
    if (name == LookName(l)) return l;
  }
  return std::nullopt;
}

cv::Mat ReadPhoto(const std::string& path, bool* ends_early) {
  // Cleared first, so the caller sees false even when a later step throws.
  if (ends_early) *ends_early = false;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // Kept at once, since later library calls may change errno.
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) throw Failure::Error("no such file");
    throw Failure::Error(std::string("cannot be read (") + std::strerror(e) + ")");
  }
  if (S_ISDIR(st.st_mode)) throw Failure::Error("is a folder, not a photo");
  if (!S_ISREG(st.st_mode)) throw Failure::Error("not a regular file");
  if (st.st_size == 0) throw Failure::Error("empty file");
  if (st.st_size > imageio::kMaxInputFileBytes) throw Failure::Error("file is too large");

  // One read of the first 4096 bytes serves the brand test, the header probe and the JPEG test.
  // The buffer is cut to the bytes actually read, so a short file brings no zero padding into
  // them.
  std::vector<unsigned char> head(4096);
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure::Error(std::string("cannot be read (") + std::strerror(errno) + ")");
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  // Tested before decoding, so the user is told to convert the photo and not just that it cannot
  // be read.
  const std::string iso = IsoMediaKind(head);
  if (!iso.empty()) {
    throw Failure::Error(iso + " images are not supported (convert the photo to JPEG first)");
  }
  const imageio::detail::ProbeResult probe = imageio::detail::ProbeHeader(head.data(), head.size());
  if (probe.has_size) {
    const long long w = probe.width, h = probe.height;
    // Each side is held to the limit before the product is formed, so a huge side in the header
    // never reaches the multiplication. A header without a size skips this test.
    if (w > 0 && h > 0 &&
        (w > imageio::kMaxImagePixels || h > imageio::kMaxImagePixels ||
         w * h > imageio::kMaxImagePixels)) {
      throw Failure::Error("image is too large (" + SizeText(w, h) + ")");
    }
  }
  try {
    cv::Mat image = imageio::ReadImage(path);
    if (ends_early) *ends_early = JpegFileEndsEarly(path, head);
    return image;
  } catch (const Failure&) {
    const std::string key = imageio::ExtensionKey(path);
    // With an unrecognised header, these three extensions are still called damaged; other files
    // are called no image or an unreadable format.
    const bool stb_kind = key == ".tga" || key == ".gif" || key == ".psd";
    if (probe.format == imageio::detail::ProbedFormat::Unknown && !stb_kind) {
      throw Failure::Error("not an image file, or a format that cannot be read");
    }
    throw Failure::Error("damaged image file");
  }
}

std::optional<Corners> FindPageCorners(const cv::Mat& photo, double* confidence) {
  const std::optional<find::FoundPage> found = find::FindPageWithConfidence(photo);
  // Written on both paths, so the caller never keeps a stale value when no page is found.
  if (confidence) *confidence = found ? found->confidence : 0.0;
  if (!found) return std::nullopt;
  return found->corners;
}

cv::Size PageSize(const Corners& corners) { return correct::AutoOutputSize(corners); }

// Both limits are inclusive: 200 x 1600 passes with a ratio of exactly 8, while 200 x 1601 is too
// narrow and 199 x 300 too small.
void CheckPageSize(cv::Size size) {
  const int small = std::min(size.width, size.height);
  const int large = std::max(size.width, size.height);
  if (small < kMinPageSide) {
    throw Failure::Error("page too small (" + SizeText(size.width, size.height) + ")");
  }
  if (large > kMaxPageAspect * small) {
    throw Failure::Error("page too narrow (" + SizeText(size.width, size.height) + ")");
  }
}

cv::Mat Straighten(const cv::Mat& photo, const Corners& corners) {
  const cv::Size size = PageSize(corners);
  CheckPageSize(size);
  // Widened before multiplying, as the product of two int sides can overflow. The test comes
  // before the warp, so an oversized page is never allocated.
  if (static_cast<long long>(size.width) * size.height > correct::kMaxFramePixels) {
    throw Failure::Error("page too large (" + SizeText(size.width, size.height) + ")");
  }
  try {
    cv::Mat page = correct::WarpToFrame(photo, corners, size, PixelEdges{},
                                        correct::BackgroundColour(0, 0, 0), cv::INTER_LANCZOS4);
    FillUnseen(page, photo.size(), corners);
    return page;
  } catch (const Failure& f) {
    // Trailing newlines and the 7 characters of "Error: " are removed, leaving the bare reason for
    // the new Failure.
    std::string reason = f.text();
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    if (reason.rfind("Error: ", 0) == 0) reason = reason.substr(7);
    throw Failure::Error(reason);
  }
}

cv::Mat TurnPage(const cv::Mat& page, int turn) {
  // Without a turn the result shares its pixels with `page`, so drawing on one changes the other.
  if (turn % 360 == 0) return page;
  cv::Mat out;
  frame::RotateImage(page, out, turn);
  return out;
}

Corners TurnCorners(const Corners& c, int turn) {
  // The remainder of a negative turn is negative in C++, so 360 is added first: -90 becomes 270.
  // Angles that are not quarter turns leave the corners unchanged.
  switch (((turn % 360) + 360) % 360) {
    case 90:  // the left side becomes the top
      // After a clockwise quarter turn the old bottom-left corner is at the top left and the old
      // top-left at the top right.
      return {c[kBottomLeft], c[kTopLeft], c[kBottomRight], c[kTopRight]};
    case 180:
      return {c[kBottomRight], c[kBottomLeft], c[kTopRight], c[kTopLeft]};
    case 270:  // the right side becomes the top
      return {c[kTopRight], c[kBottomRight], c[kTopLeft], c[kBottomLeft]};
    default:
      return c;
  }
}

bool IsPageFormat(const std::string& format) {
  return format == "jpg" || format == "png" || format == "tif" || format == "webp";
}

std::vector<std::uint8_t> EncodePage(const cv::Mat& image, const std::string& format,
                                     int jpeg_quality) {
  if (!IsPageFormat(format)) throw Failure::Error("unknown output format \"" + format + "\"");
  Settings settings;
  settings.overwrite.given = true;  // only the encoder plan is wanted here
  // The one quality value serves both JPEG and WebP, despite the parameter's name.
  settings.jpg.quality = jpeg_quality;
  settings.webp.quality = jpeg_quality;
  try {
    const imageio::OutputPlan plan = imageio::PrepareOutput(settings, "page." + format);
    return imageio::EncodeImage(plan, image);
  } catch (const Failure&) {
    throw Failure::Error("the " + format + " encoder refused the page");
  }
}

void WritePageFile(const std::vector<std::uint8_t>& bytes, const std::string& path, bool force) {
  if (!force && imageio::detail::PathExists(path)) {
    throw Failure::Error(path + " exists (--force replaces it)");
  }
  // With `force`, a folder at `path` gets past the test above, so it is caught here and named as
  // the reason.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw Failure::Error("cannot write " + path + ": it is a folder");
  }
  // Cleared so that an old errno is not given as the reason when ReplaceFile fails without setting
  // it.
  errno = 0;
  if (!imageio::detail::ReplaceFile(path, bytes)) {
    const int e = errno;
    throw Failure::Error("cannot write " + path +
                         (e != 0 ? std::string(" (") + std::strerror(e) + ")" : ""));
  }
}

std::string RectiluxOptions(const Corners& corners, int turn) {
  const int t = ((turn % 360) + 360) % 360;
  // Turning by the rest of the circle undoes the turn: corners turned by 90 are turned by 270 more
  // and regain their first order. For 0 the outer remainder makes 360 into 0.
  const Corners before = TurnCorners(corners, (360 - t) % 360);
  std::string text = "-pos=" + find::PosModeOneText(before);
  if (t != 0) text += " -rotaft=" + std::to_string(t);
  return text;
}

}  // namespace rectilux::scan
