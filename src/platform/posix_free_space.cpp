// The room left on a file system, on POSIX systems with a real one (the browser's in-memory files have their
// own answer).
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

std::optional<std::uint64_t> file::free_space() const {
  struct statvfs file_system {};
  if (::fstatvfs(static_cast<int>(handle_), &file_system) != 0) return std::nullopt;
  // A file system without a size (an unlimited tmpfs, some network and FUSE ones) reports no blocks at all:
  // its free blocks say nothing.
  if (file_system.f_blocks == 0) return std::nullopt;
  // Blocks kept back for a privileged writer (ext4's reserved blocks) are there for root to fill.
  const std::uint64_t blocks = ::geteuid() == 0 ? file_system.f_bfree : file_system.f_bavail;
  const std::uint64_t block_size = file_system.f_frsize != 0 ? file_system.f_frsize : file_system.f_bsize;
  return blocks * block_size;
}

}  // namespace platform
