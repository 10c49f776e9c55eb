#pragma once
// The -o folder: created with every missing parent before the batch starts.

#include <string>

#include "platform/failure.h"

namespace quenby::cli {

// Makes `path` a folder, creating every missing parent. ok when it is a folder now; otherwise
// kOutputCreate naming the first folder on the way that is missing: "exists and is not a folder"
// when a file has its name, else the system's reason for not creating it. An empty path, or one
// too long for the system, is kPathTooLong. `fileInTheWay`, when given, says whether a file in
// the way was the cause (which the command line takes for a usage error).
Failure MakeFolderTree(const std::string& path, bool* fileInTheWay = nullptr);

// The -o folder (or, for pack, the folder of the archive to write) made before anything else:
// 0 when it is a folder now; otherwise the message on stderr (the folder on the way that could
// not be made and why) and the exit status: kExitUsage when `path` itself is a file (a mistake in
// the command), kExitFailed otherwise.
int MakeOutputFolder(const std::string& path);

// True when `path` is a folder now.
inline bool CreateFolderTree(const std::string& path) { return MakeFolderTree(path).ok(); }

}  // namespace quenby::cli
