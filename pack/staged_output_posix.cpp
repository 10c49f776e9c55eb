/*
 * The POSIX versions of the system calls StagedOutput builds on. The two that can fail return
 * false and pass errno out through systemError, which is left untouched on success.
 */
#include "pack/staged_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace quenby {

bool RenameReplacing(const char* from, const char* to, int& systemError) {
  if (std::rename(from, to) == 0) return true;
  systemError = errno;
  return false;
}

bool OverwriteStart(const char* path, const void* data, size_t size, int& systemError) {
  // Without O_CREAT the file must exist already, and without O_TRUNC the bytes past `size`
  // survive.
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    systemError = errno;
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    // A write may take only part: if 60 of 100 bytes go through, the next round writes 40 at
    // offset 60.
    const ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, hence the substitute. The error is saved before close
      // can change it.
      systemError = n < 0 ? errno : OutOfSpaceError();
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    systemError = errno;
    return false;
  }
  return true;
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace quenby
