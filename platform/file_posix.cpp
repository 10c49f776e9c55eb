#include "platform/file.h"
#include "platform/file_faults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <limits>

#include <utility>

namespace quenby {

namespace {

// ext4 takes a file cut to zero length for one about to be replaced, and the next close of any
// handle to it then pushes the file's new bytes to the disk ("auto_da_alloc"). For the temporary
// file that is rewritten for every archive entry that means a write-out per entry, and the next
// cut then waits for that write-out: about half a millisecond per entry. Opening and closing the
// file once more while it is still empty uses up that close with nothing to write. Elsewhere (no
// /proc, other file systems) the extra open is harmless or fails quietly.
void SpendReplaceFlush(int fd) {
  char self[32];
  const int n = std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof self) return;
  const int spent = ::open(self, O_RDONLY | O_CLOEXEC);
  if (spent >= 0) ::close(spent);
}

}  // namespace

File::File(File&& other) noexcept
    : m_lastError(other.m_lastError), m_fd(std::exchange(other.m_fd, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    m_lastError = other.m_lastError;
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

// What a path that is not a plain file fails with: folders keep the system's own code.
static int NotRegularError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : kNotRegularFileError; }

bool File::Open(const char* path, FileMode mode) {
  Close();
  m_lastError = 0;
  if (g_fileFaults && g_fileFaults->FailOpen(path, mode)) return Fail(AccessDeniedError());
  // POSIX has no share modes; the open flags give the same creation and access effects.
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer (and for writing, for a
  // reader), and some devices wait for a carrier; it is cleared again once the file is known
  // to be a plain one, whose reads and writes it does not change anyway.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case FileMode::kReadShared: flags |= O_RDONLY; break;
    case FileMode::kCreateShareRead:
    case FileMode::kCreateExclusive:
    case FileMode::kCreateTemporary: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case FileMode::kOpenExistingExclusive: flags |= O_WRONLY; break;
    case FileMode::kCreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
  }
  // A device or a socket is refused before it is opened at all: opening some devices has
  // effects of its own (a tape rewinds), and a socket cannot be opened (ENXIO, which would name
  // the wrong fault). A new file's name must not exist, so there is nothing to look at.
  struct stat st;
  if (mode != FileMode::kCreateNew && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    return Fail(NotRegularError(st.st_mode));
  }
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno);
  // What was opened counts, not what the name was a moment before.
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(NotRegularError(st.st_mode));
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(error);
  }
  if (mode == FileMode::kOpenExistingExclusive) ::lseek(fd, 0, SEEK_END);
  // Only the temporary file: a WAV file that replaces an older one keeps ext4's early write-out.
  if (mode == FileMode::kCreateTemporary) SpendReplaceFlush(fd);
  m_fd = fd;
  return true;
}

bool File::IsOpen() const { return m_fd >= 0; }

bool File::Close() {
  if (m_fd < 0) return true;
  // No retry after EINTR: on Linux the descriptor is released all the same.
  const int rc = ::close(m_fd);
  m_fd = -1;
  return rc == 0 ? true : Fail(errno);
}

bool File::ReadExact(void* data, size_t n) {
  if (m_fd < 0) return Fail(EBADF);
  if (g_fileFaults && g_fileFaults->FailRead(n)) return Fail(ReadFaultError());
  auto* p = static_cast<unsigned char*>(data);
  while (n > 0) {
    ssize_t got = ::read(m_fd, p, n);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (got == 0) return Fail(kEndOfFile);  // end of file before n bytes
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool File::Write(const void* data, size_t n) {
  if (m_fd < 0) return Fail(EBADF);
  auto* p = static_cast<const unsigned char*>(data);
  bool failed = false;
  if (g_fileFaults) {
    size_t written = 0;
    if (g_fileFaults->FailWrite(n, written)) {
      failed = true;
      if (written < n) n = written;
    }
  }
  while (n > 0) {
    ssize_t put = ::write(m_fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (put == 0) return Fail(OutOfSpaceError());
    p += put;
    n -= static_cast<size_t>(put);
  }
  return failed ? Fail(OutOfSpaceError()) : true;
}

// write() keeps nothing in our process, so every reader sees the bytes already; forcing them to
// the disk (fsync) would only slow down the temporary file that is rewritten for every entry.
bool File::Flush() { return m_fd >= 0 ? true : Fail(EBADF); }

bool File::SyncToDisk() {
  if (m_fd < 0) return Fail(EBADF);
  int rc;
  do {
    rc = ::fdatasync(m_fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? true : Fail(errno);
}

bool File::Truncate() {
  if (m_fd < 0) return Fail(EBADF);
  if (::lseek(m_fd, 0, SEEK_SET) != 0 || ::ftruncate(m_fd, 0) != 0) return Fail(errno);
  SpendReplaceFlush(m_fd);
  return true;
}

bool File::Seek(uint64_t position) {
  if (m_fd < 0) return Fail(EBADF);
  // off_t is signed; a position it cannot hold is one no file here reaches.
  if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return Fail(EOVERFLOW);
  const off_t to = static_cast<off_t>(position);
  if (::lseek(m_fd, to, SEEK_SET) != to) return Fail(errno);
  return true;
}

int64_t File::Size() const {
  struct stat st;
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::Position(int64_t& position) {
  if (m_fd < 0) return Fail(EBADF);
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  if (at < 0) return Fail(errno);
  position = static_cast<int64_t>(at);
  return true;
}

bool File::Seek(int64_t position) {
  if (m_fd < 0) return Fail(EBADF);
  if (::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0) return Fail(errno);
  return true;
}

}  // namespace quenby
