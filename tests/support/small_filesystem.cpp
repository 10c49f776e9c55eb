/*
 * On Linux the constructor makes a temporary folder and mounts a size-limited tmpfs on it, and the
 * destructor undoes both in reverse order. A failed step leaves its reason in m_whyNot and
 * m_mounted false; on other platforms the object always ends up that way.
 */
#include "tests/support/small_filesystem.h"

#ifdef __linux__
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace quenby::test {

#ifdef __linux__

SmallFilesystem::SmallFilesystem(size_t bytes) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/quenby-small-fs-XXXXXX";
  // mkdtemp writes the final name over the X's, so it is given the string's own buffer.
  if (!::mkdtemp(folder.data())) {
    m_whyNot = std::string("cannot make a mount point: ") + std::strerror(errno);
    return;
  }
  // Set before the mount is tried, so the destructor removes the folder even when mounting fails.
  m_path = folder;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    m_whyNot = std::string("mounting a tmpfs is not permitted here (") + std::strerror(errno) +
               "): the full-disk case needs root";
    return;
  }
  m_mounted = true;
}

SmallFilesystem::~SmallFilesystem() {
  // MNT_DETACH: a file a failed test left open must not keep the mount (and the folder) around.
  if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
  if (!m_path.empty()) ::rmdir(m_path.c_str());
}

long long SmallFilesystem::FreeBytes() const {
  struct statvfs st;
  if (!m_mounted || ::statvfs(m_path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

#else

SmallFilesystem::SmallFilesystem(size_t) { m_whyNot = "a small file system is made on Linux only"; }
SmallFilesystem::~SmallFilesystem() = default;
long long SmallFilesystem::FreeBytes() const { return -1; }

#endif

}  // namespace quenby::test
