#pragma once
// The absolute path a path leads to, for a folder named "." or "..": its entries are named after
// the folder's own name.

#include <string>

namespace quenby {

// "." and ".." resolved (realpath, GetFullPathName). False when the path leads nowhere.
bool FullPath(const std::string& path, std::string& full);

}  // namespace quenby
