#pragma once
// One folder's entries for the walk of -r: its files and its subfolders. A link to a folder is
// neither, so that a walk never follows one (a link back up the tree would make it endless); a
// link to a file counts as a file, as it does for a folder given without -r. Every other entry
// that is no folder (a FIFO, a socket, a device, a link to nothing, a loop of links) counts as a
// file too, so that one named like a sound file fails with its reason, as when named directly.

#include <string>
#include <vector>

namespace quenby::cli {

struct FolderEntries {
  std::vector<std::string> files;    // names, in no particular order
  std::vector<std::string> folders;  // names of real subfolders, in no particular order
  int error = 0;                     // the system's reason when the folder cannot be read
};

// False when the folder cannot be read (`entries` then holds what was read before, if anything).
bool ListFolder(const std::string& folder, FolderEntries& entries);

}  // namespace quenby::cli
