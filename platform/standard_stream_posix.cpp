/*
 * Opens a File on /dev/null or on a duplicate of standard input or output, so that closing it
 * leaves descriptors 0 and 1 open.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"

namespace quenby {

bool IsReaderGoneError(int code) { return code == EPIPE; }

bool File::OpenStandard(StandardStream which) {
  Close();
  m_lastError = 0;
  int fd = -1;
  if (which == StandardStream::kNull) {
    do {
      // A signal can interrupt the open, which is then simply repeated.
      fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
  } else {
    fd =
        ::fcntl(which == StandardStream::kInput ? STDIN_FILENO : STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  }
  if (fd < 0) return Fail(errno);
  m_fd = fd;
  return true;
}

}  // namespace quenby
