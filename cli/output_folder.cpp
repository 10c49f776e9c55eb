#include "cli/output_folder.h"

#include "platform/fs.h"
#include "platform/path.h"

namespace quenby::cli {

bool CreateFolderTree(const std::string& path) {
  if (path.empty() || !FitsPath(path)) return false;
  if (IsFolder(path.c_str())) return true;
  // Every prefix that ends before a separator names a parent; roots ("/", "C:\", "\\server\")
  // exist or cannot be made, so a failure there is left to the final test.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    if (IsSeparator(path[i - 1])) continue;
    std::string prefix = path.substr(0, i);
    if (kPathSeparator == '\\' && prefix.back() == ':') continue;
    if (!IsFolder(prefix.c_str())) CreateFolder(prefix.c_str());
  }
  return IsFolder(path.c_str());
}

}  // namespace quenby::cli
