#include "cli/output_folder.h"

#include "platform/fs.h"
#include "platform/path.h"

namespace quenby::cli {

bool CreateFolderTree(const std::string& path) {
  if (path.empty() || !FitsPath(path)) return false;
  if (IsFolder(path.c_str())) return true;
  // Every prefix that ends before a separator names a parent; roots ("/", "C:\", "\\server\")
  // exist or cannot be made, so a failure there is left to the final test.
  // Walked by characters: a double-byte character may end in a backslash's byte.
  for (size_t next = 0; next < path.size();) {
    const size_t i = next + PathCharLength(path, next);  // just behind one character
    next = i;
    if (i < path.size() && (PathCharLength(path, i) != 1 || !IsSeparator(path[i]))) continue;
    std::string prefix = path.substr(0, i);
    if (EndsWithSeparator(prefix)) continue;
    if (kPathSeparator == '\\' && prefix.back() == ':') continue;
    if (!IsFolder(prefix.c_str())) CreateFolder(prefix.c_str());
  }
  return IsFolder(path.c_str());
}

}  // namespace quenby::cli
