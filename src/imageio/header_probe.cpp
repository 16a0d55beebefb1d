#include "imageio/header_probe.h"

#include <cstring>

namespace rectilux::imageio::detail {

namespace {

// Bounds-checked big- and little-endian reads; false when past the end.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Has(std::size_t offset, std::size_t count) const {
    // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow: with size 10, offset 8 and count 4, 4 <= 2 fails.
    return offset <= size_ && count <= size_ - offset;
  }
  bool Read(std::size_t offset, std::size_t count, bool big_endian, std::uint64_t* value) const {
    if (!Has(offset, count)) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // The most significant byte is taken first in either order, so little-endian 34 12 is read
      // as 12, then 34, giving 0x1234. Counts up to 8 fit the result.
      const std::uint64_t byte = data_[offset + (big_endian ? i : count - 1 - i)];
      v = (v << 8) | byte;
    }
    *value = v;
    return true;
  }
  bool Matches(std::size_t offset, const char* text, std::size_t count) const {
    return Has(offset, count) && std::memcmp(data_ + offset, text, count) == 0;
  }
  // Unchecked: the caller must already know that the offset lies inside the buffer.
  std::uint8_t At(std::size_t offset) const { return data_[offset]; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

void SetSize(ProbeResult* result, std::int64_t width, std::int64_t height) {
  result->has_size = true;
  result->width = width;
  result->height = height;
}

void ProbePng(const Bytes& b, ProbeResult* result) {
  // The IHDR chunk always comes first: length, "IHDR", width, height.
  std::uint64_t w = 0, h = 0;
  if (b.Matches(12, "IHDR", 4) && b.Read(16, 4, true, &w) && b.Read(20, 4, true, &h)) {
    SetSize(result, static_cast<std::int64_t>(w), static_cast<std::int64_t>(h));
  }
}

// Walks the marker segments of a JPEG stream after SOI, calling
// visit(marker, pos, length) for every segment with a length (pos at its
// length field; a scan's header too) until visit returns false. Returns
// the marker it stopped at: that of the segment visit declined, or 0xD9 at
// an end of image; 0 where the stream is damaged or runs out first.
template <class Visit>
std::uint8_t WalkJpegSegments(const Bytes& b, Visit visit) {
  std::size_t pos = 2;  // after SOI
  while (pos < b.size()) {
    if (b.At(pos) != 0xFF) return 0;                    // not a marker: damaged stream
    while (pos < b.size() && b.At(pos) == 0xFF) ++pos;  // fill bytes
    if (pos >= b.size()) return 0;
    const std::uint8_t marker = b.At(pos++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9) return marker;
    std::uint64_t length = 0;
    if (!b.Read(pos, 2, true, &length) || length < 2) return 0;
    if (!visit(marker, pos, static_cast<std::size_t>(length))) return marker;
    pos += static_cast<std::size_t>(length);
  }
  return 0;
}

void ProbeJpeg(const Bytes& b, ProbeResult* result) {
  WalkJpegSegments(b, [&](std::uint8_t marker, std::size_t pos, std::size_t) {
    if (marker == 0xDA) return false;  // a scan before any frame
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (!frame) return true;
    std::uint64_t h = 0, w = 0;
    if (b.Read(pos + 3, 2, true, &h) && b.Read(pos + 5, 2, true, &w)) {
      SetSize(result, static_cast<std::int64_t>(w), static_cast<std::int64_t>(h));
    }
    return false;
  });
}

void ProbeBmp(const Bytes& b, ProbeResult* result) {
  std::uint64_t header = 0;
  if (!b.Read(14, 4, false, &header)) return;
  std::uint64_t w = 0, h = 0;
  if (header == 12) {  // OS/2 core header: 16-bit sizes
    if (b.Read(18, 2, false, &w) && b.Read(20, 2, false, &h)) {
      SetSize(result, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h));
    }
  } else if (b.Read(18, 4, false, &w) && b.Read(22, 4, false, &h)) {
    // Signed; a negative height marks rows stored top to bottom.
    std::int64_t width = static_cast<std::int32_t>(w);
    // Widened to 64 bits before the sign is dropped, so even -2^31 can be negated.
    std::int64_t height = static_cast<std::int32_t>(h);
    SetSize(result, width < 0 ? -width : width, height < 0 ? -height : height);
  }
}

void ProbeTiff(const Bytes& b, ProbeResult* result) {
  const bool big_endian = b.At(0) == 'M';
  std::uint64_t version = 0;
  if (!b.Read(2, 2, big_endian, &version)) return;
  const bool big_tiff = version == 43;
  std::uint64_t ifd = 0, count = 0;
  // Classic layout: 12-byte entries with the value at +8, after a 2-byte entry count. BigTIFF
  // widens all three.
  std::size_t entry_size = 12, count_size = 2, value_offset = 8;
  if (big_tiff) {
    if (!b.Read(8, 8, big_endian, &ifd)) return;
    entry_size = 20;
    count_size = 8;
    value_offset = 12;
  } else if (!b.Read(4, 4, big_endian, &ifd)) {
    return;
  }
  if (!b.Read(ifd, count_size, big_endian, &count)) return;
  bool have_w = false, have_h = false;
  std::uint64_t w = 0, h = 0;
  // The count comes from the file, but a huge one cannot run on: the loop returns at the first
  // entry outside the buffer.
  for (std::uint64_t i = 0; i < count && !(have_w && have_h); ++i) {
    const std::uint64_t entry = ifd + count_size + i * entry_size;
    std::uint64_t tag = 0, type = 0;
    if (entry > b.size() || !b.Read(entry, 2, big_endian, &tag) ||
        !b.Read(entry + 2, 2, big_endian, &type)) {
      return;
    }
    if (tag != 256 && tag != 257) continue;
    // The value is read at its type's own width because a SHORT fills only the first bytes of its
    // field; reading four in a big-endian file would shift it up by 16 bits.
    std::size_t width_bytes = 0;
    if (type == 3)
      width_bytes = 2;  // SHORT
    else if (type == 4)
      width_bytes = 4;  // LONG
    else if (type == 16)
      width_bytes = 8;  // LONG8 (BigTIFF)
    else
      return;
    std::uint64_t value = 0;
    if (!b.Read(entry + value_offset, width_bytes, big_endian, &value)) return;
    if (tag == 256) {
      w = value;
      have_w = true;
    } else {
      h = value;
      have_h = true;
    }
  }
  // An eight-byte value may exceed the signed range; the limit keeps the casts exact.
  if (have_w && have_h && w <= (std::uint64_t{1} << 40) && h <= (std::uint64_t{1} << 40)) {
    SetSize(result, static_cast<std::int64_t>(w), static_cast<std::int64_t>(h));
  }
}

void ProbeWebP(const Bytes& b, ProbeResult* result) {
  // The first chunk after "WEBP" names the kind of bitstream.
  const std::size_t chunk = 12, payload = 20;
  std::uint64_t w = 0, h = 0;
  if (b.Matches(chunk, "VP8X", 4)) {
    if (b.Read(payload + 4, 3, false, &w) && b.Read(payload + 7, 3, false, &h)) {
      // Stored as 24-bit values less one, so 639 means 640 pixels.
      SetSize(result, static_cast<std::int64_t>(w) + 1, static_cast<std::int64_t>(h) + 1);
    }
  } else if (b.Matches(chunk, "VP8 ", 4)) {
    if (b.Read(payload + 6, 2, false, &w) && b.Read(payload + 8, 2, false, &h)) {
      // Only the low 14 bits are the dimension; the top two hold a scaling hint.
      SetSize(result, static_cast<std::int64_t>(w & 0x3FFF), static_cast<std::int64_t>(h & 0x3FFF));
    }
  } else if (b.Matches(chunk, "VP8L", 4)) {
    std::uint64_t bits = 0;
    if (b.Has(payload, 1) && b.At(payload) == 0x2F && b.Read(payload + 1, 4, false, &bits)) {
      // Width and height less one are packed as consecutive 14-bit fields, width lowest.
      SetSize(result, static_cast<std::int64_t>(bits & 0x3FFF) + 1,
              static_cast<std::int64_t>((bits >> 14) & 0x3FFF) + 1);
    }
  }
}

}  // namespace

ProbeResult ProbeHeader(const std::uint8_t* data, std::size_t size) {
  ProbeResult result;
  const Bytes b(data, size);
  // Lengths are passed explicitly because some signatures contain zero bytes, which would end a C
  // string comparison early.
  if (b.Matches(0, "\x89PNG\r\n\x1A\n", 8)) {
    result.format = ProbedFormat::Png;
    ProbePng(b, &result);
  } else if (b.Matches(0, "\xFF\xD8\xFF", 3)) {
    result.format = ProbedFormat::Jpeg;
    ProbeJpeg(b, &result);
  } else if (b.Matches(0, "BM", 2)) {
    result.format = ProbedFormat::Bmp;
    ProbeBmp(b, &result);
  } else if (b.Matches(0, "II*\0", 4) || b.Matches(0, "MM\0*", 4) || b.Matches(0, "II+\0", 4) ||
             b.Matches(0, "MM\0+", 4)) {
    result.format = ProbedFormat::Tiff;
    ProbeTiff(b, &result);
  } else if (b.Matches(0, "RIFF", 4) && b.Matches(8, "WEBP", 4)) {
    result.format = ProbedFormat::WebP;
    ProbeWebP(b, &result);
  }
  return result;
}

bool JpegEndsEarly(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  const Bytes b(data, size);
  std::size_t scan = 0;
  const std::uint8_t stop =
      WalkJpegSegments(b, [&](std::uint8_t marker, std::size_t pos, std::size_t length) {
        if (marker != 0xDA) return true;
        scan = pos + length;
        return false;
      });
  if (stop != 0xDA) return false;
  // In scan data a marker byte is always escaped: the first end-of-image
  // marker after the scan header ends the image.
  for (std::size_t k = scan; k + 1 < size; ++k) {
    if (data[k] == 0xFF && data[k + 1] == 0xD9) return false;
  }
  return true;
}

}  // namespace rectilux::imageio::detail
