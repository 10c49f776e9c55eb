#pragma once
// One folder's entries for the walk of -r: its files and its subfolders. A link to a folder is
// neither, so that a walk never follows one (a link back up the tree would make it endless); a
// link to a file counts as a file, as it does for a folder given without -r.

#include <string>
#include <vector>

namespace quenby::cli {

struct FolderEntries {
  std::vector<std::string> files;    // names, in no particular order
  std::vector<std::string> folders;  // names of real subfolders, in no particular order
};

// False when the folder cannot be read (`entries` then holds what was read before, if anything).
bool ListFolder(const std::string& folder, FolderEntries& entries);

}  // namespace quenby::cli
