#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include "cli/folder_entries.h"

namespace quenby::cli {

bool ListFolder(const std::string& folder, FolderEntries& entries) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    entries.error = errno;
    return false;
  }
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base.push_back('/');
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (e == nullptr) {
      entries.error = errno;  // 0 at the end of the listing
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Most file systems tell the kind in the entry itself; the others need an lstat, which
    // tells a link from what it points to.
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::lstat((base + name).c_str(), &st) != 0) continue;  // gone meanwhile
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) {
      entries.folders.push_back(std::move(name));
    } else if (type == DT_LNK) {
      // A link to a folder is not followed; a link to anything else, or to nothing, is a file.
      struct stat st;
      if (::stat((base + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        entries.files.push_back(std::move(name));
      }
    } else {
      entries.files.push_back(std::move(name));
    }
  }
  ::closedir(dir);
  return entries.error == 0;
}

}  // namespace quenby::cli
