#pragma once
// The -o folder: created with every missing parent before the batch starts.

#include <string>

namespace quenby::cli {

// True when `path` is a folder now.
bool CreateFolderTree(const std::string& path);

}  // namespace quenby::cli
