#pragma once
// File-system services beside plain file access: deleting, folders, the temporary folder.

#include <string>
#include <vector>

namespace quenby {

// A missing file is no error for the callers, who only want it gone; the result says whether
// the file is gone now.
bool DeletePath(const char* path);
// Creates one folder (not its parents). False when it could not be created, also when it exists.
bool CreateFolder(const char* path);
bool IsFolder(const char* path);
bool PathExists(const char* path);
// Creates a new, empty file with a unique name beginning with `prefix` in the system's
// temporary folder ($TMPDIR or /tmp on POSIX systems, GetTempPath on Windows) and gives its path.
// On failure `systemError`, when given, receives the system's error code.
bool CreateTempFile(const char* prefix, std::string& path, int* systemError = nullptr);
// Names (no folder) of the plain files in `folder`, in no particular order.
bool ListFiles(const char* folder, std::vector<std::string>& names);

}  // namespace quenby
