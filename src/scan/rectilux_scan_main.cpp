// Entry point of rectilux-scan: phone photos to upright, clean pages.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <streambuf>

#include "scan/scan_cli.h"

namespace {

// An unbuffered stream buffer on a file descriptor of its own. While a worker
// reads a photo through OpenCV, descriptor 2 points at /dev/null for the whole
// process (the image libraries' own warnings are kept off the terminal); the
// program's messages and progress bar go to a copy of the original descriptor
// 2 taken at start, so they are never lost in that moment.
class DescriptorBuf : public std::streambuf {
 public:
  explicit DescriptorBuf(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return WriteAll(&ch, 1) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return WriteAll(s, n) ? n : 0;
  }

 private:
  bool WriteAll(const char* s, std::streamsize n) {
    while (n > 0) {
      const ssize_t done = ::write(fd_, s, static_cast<size_t>(n));
      if (done < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      s += done;
      n -= done;
    }
    return true;
  }

  int fd_;
};

// Keeps the large buffers of one photo (the decoded photo, the straightened
// page, its grey and reduced copies, Tesseract's images) in the heap once
// freed, for the next photo to reuse. By default glibc maps every block
// above its mapping threshold afresh and hands it back on free (a 12-MP
// photo is above the highest threshold it accepts), and each thread's
// arena returns its freed heaps; so each photo paid for some 10000 page
// faults and for the kernel zeroing its buffers again, a tenth of a second
// of system time. One arena for all workers, grown without mappings and
// trimmed only above 256 MiB free, reuses them (measured with two workers:
// a sixth less CPU time in all, the same peak memory).
void KeepBuffersForReuse() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  KeepBuffersForReuse();
  const bool terminal = isatty(STDERR_FILENO) == 1;
  const int messages_fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (messages_fd < 0) return rectilux::scan::RunScan(argc, argv, std::cout, std::cerr, terminal);
  DescriptorBuf buf(messages_fd);
  std::ostream messages(&buf);
  const int status = rectilux::scan::RunScan(argc, argv, std::cout, messages, terminal);
  ::close(messages_fd);
  return status;
}
