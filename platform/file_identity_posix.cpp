/*
 * Takes the identity from stat, which follows links, and fills both fields only after it succeeds.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace quenby {

bool GetFileIdentity(const char* path, FileIdentity& identity) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.file = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace quenby
