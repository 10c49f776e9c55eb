#include <dirent.h>
#include <sys/stat.h>

#include "cli/folder_entries.h"

namespace quenby::cli {

bool ListFolder(const std::string& folder, FolderEntries& entries) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base.push_back('/');
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Most file systems tell the kind in the entry itself; the others need an lstat, which
    // tells a link from what it points to.
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::lstat((base + name).c_str(), &st) != 0) continue;
      type = S_ISLNK(st.st_mode)   ? DT_LNK
             : S_ISDIR(st.st_mode) ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
                                   : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      entries.folders.push_back(std::move(name));
    } else if (type == DT_REG) {
      entries.files.push_back(std::move(name));
    } else if (type == DT_LNK) {
      // Taken only when it leads to a plain file; a link to a folder is not followed.
      struct stat st;
      if (::stat((base + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        entries.files.push_back(std::move(name));
      }
    }
  }
  ::closedir(dir);
  return true;
}

}  // namespace quenby::cli
