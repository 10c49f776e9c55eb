#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quenby {

bool DeletePath(const char* path) { return ::unlink(path) == 0 || errno == ENOENT; }

bool RenameOver(const char* from, const char* to, int& error) {
  if (::rename(from, to) == 0) return true;
  error = errno;
  return false;
}

bool MovePlainFileToFreeName(const char* from, const char* to, int& error) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  struct stat st;
  if (::lstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = ENOENT;
    return false;
  }
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  error = errno;
#else
  (void)from;
  (void)to;
  error = ENOSYS;
#endif
  return false;
}

// The largest size_t, so no path length can exceed it.
size_t PlainPathLimit() { return static_cast<size_t>(-1); }

bool LongPathFolder(const std::string& folder, std::string& spelt) {
  spelt = folder;
  return true;
}

bool CreateFolder(const char* path, int* systemError) {
  if (::mkdir(path, 0777) == 0) return true;
  if (systemError) *systemError = errno;
  return false;
}

bool IsFolder(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

bool PathExists(const char* path, int& error) {
  struct stat st;
  if (::stat(path, &st) == 0) return true;
  error = errno;
  return false;
}

bool CreateTempFile(const char* prefix, std::string& path, int* systemError) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = (dir && *dir) ? dir : "/tmp";
  if (name.back() != '/') name.push_back('/');
  const size_t folderLength = name.size();
  name += prefix;
  name += "XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    if (systemError) *systemError = errno;
    path = name.substr(0, folderLength);
    return false;
  }
  ::close(fd);
  path = std::move(name);
  return true;
}

bool ListFiles(const char* folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder);
  if (!dir) return false;
  std::string base(folder);
  if (!base.empty() && base.back() != '/') base.push_back('/');
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Most file systems tell the kind in the entry itself; a stat per name is needed only where
    // they do not, and for links, which count as what they point to.
    if (e->d_type == DT_REG) {
      names.push_back(std::move(name));
      continue;
    }
    if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) continue;
    struct stat st;
    // The entry's name is relative to the folder, so stat needs the base in front. A broken link
    // fails here and is left out.
    if (::stat((base + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  return true;
}

}  // namespace quenby
