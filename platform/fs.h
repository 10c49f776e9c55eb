#pragma once
// File-system services beside plain file access: deleting, folders, the temporary folder.

#include <string>
#include <vector>

namespace quenby {

// A missing file is no error for the callers, who only want it gone; the result says whether
// the file is gone now. It calls nothing but unlink (DeleteFileA): the temporary-file registry
// calls it from a signal handler.
bool DeletePath(const char* path);
// Renames `from` over `to`, replacing a file of that name in one step (rename; MoveFileExA with
// MOVEFILE_REPLACE_EXISTING on Windows): whoever looks finds the old file or the new one, never
// neither and never a part. Both in one folder. On failure `error` is the system's code.
bool RenameOver(const char* from, const char* to, int& error);
// Renames the plain file at `from` to `to` when nothing has that name, which is never replaced
// (renameat2 with RENAME_NOREPLACE on Linux). False, with the system's code in `error`: EEXIST
// when `to` is taken, ENOENT when no plain file is at `from` (a folder, a link or a device is
// never moved), ENOSYS or EINVAL where the system or the file system cannot rename without
// replacing (on Windows, and in the page, always: they replace in one step with RenameOver).
bool MovePlainFileToFreeName(const char* from, const char* to, int& error);
// The longest path the system's plain file functions take, terminator included: MAX_PATH (260)
// on Windows. POSIX systems have no such limit below the file names' own 255 bytes.
size_t PlainPathLimit();
// `folder` (with a trailing separator; "" for the current one) spelt so that a file name joined
// to it may make a path longer than PlainPathLimit(): on Windows the "\\?\" form of its full
// path, in which every file function takes up to 32767 characters; elsewhere the folder as it is.
bool LongPathFolder(const std::string& folder, std::string& spelt);
// Creates one folder (not its parents). False when it could not be created, also when it exists;
// then `systemError`, when given, receives the system's error code.
bool CreateFolder(const char* path, int* systemError = nullptr);
bool IsFolder(const char* path);
bool PathExists(const char* path);
// The same, with the system's reason when the path leads nowhere: ENOENT for nothing there (or
// a link to nothing), ELOOP for a loop of links, EACCES for a folder on the way that may not be
// searched (their Windows counterparts there).
bool PathExists(const char* path, int& error);
// Creates a new, empty file with a unique name beginning with `prefix` in the system's
// temporary folder ($TMPDIR or /tmp on POSIX systems, GetTempPath on Windows) and gives its path.
// On failure `systemError`, when given, receives the system's error code, and `path` is the folder
// it tried (with its separator; empty when none could be found), so that a failure can name it.
bool CreateTempFile(const char* prefix, std::string& path, int* systemError = nullptr);
// The detail of a failure for a CreateTempFile that failed, naming the folder it tried.
inline std::string CannotCreateTempFile(const std::string& folder) {
  return folder.empty() ? "cannot create a temporary file"
                        : "cannot create a temporary file in " + folder;
}
// Names (no folder) of the plain files in `folder`, in no particular order.
bool ListFiles(const char* folder, std::vector<std::string>& names);

}  // namespace quenby
