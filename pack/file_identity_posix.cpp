/*
 * Answers the path questions through POSIX calls; stat follows symbolic links, so a link and its
 * target share one identity.
 */
#include "pack/file_identity.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace quenby {

bool IdentifyFile(const char* path, FileIdentity& identity) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.file = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool FullPath(const std::string& path, std::string& full) {
  // Given no buffer, realpath allocates the result, which must be freed here.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  full = resolved;
  std::free(resolved);
  return true;
}

}  // namespace quenby
