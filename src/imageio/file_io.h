// Whole-file reading and crash-safe replacement of a file, on byte paths
// (UTF-8 on Linux, passed to the system unchanged).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rectilux::imageio::detail {

// Reads a regular file whole into `bytes`. False when the path cannot be
// opened, is not a regular file, cannot be read, or is larger than
// `max_bytes`.
bool ReadWholeFile(const std::string& path, std::size_t max_bytes,
                   std::vector<std::uint8_t>* bytes);

// Replaces the file at `path` with `bytes` without ever leaving a truncated
// file: the bytes go to a new temporary file beside the target, which is
// flushed to disk and then renamed over the target. A symbolic link is
// followed, so the file it points to is replaced and the link stays. An
// existing target's permission bits are kept; a new file gets the usual
// 0666 less the umask. On any failure the temporary file is removed, the
// target is left as it was, and false is returned.
bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// True when something exists under `path` (a file, a directory, any other
// entry, or a symbolic link, even a dangling one).
bool PathExists(const std::string& path);

}  // namespace rectilux::imageio::detail
