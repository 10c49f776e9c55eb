#pragma once
// The absolute path a path leads to: the own name of a folder given as "." or ".." (which names
// its outputs and entries) is found in it.

#include <string>

namespace quenby {

// "." and ".." resolved (realpath, GetFullPathName). False when the path leads nowhere.
bool FullPath(const std::string& path, std::string& full);

}  // namespace quenby
