/*
 * Judges an existing output by its file attributes before it is replaced or deleted. Deletion runs
 * the same check first, so a folder or a read-only file is refused before the system is asked to
 * delete it.
 */
#include "platform/replaceable.h"

#include <windows.h>

#include <string>

#include "platform/file.h"
#include "platform/long_path_win.h"

namespace quenby {

Failure CheckReplaceable(const char* path) {
  const DWORD attributes = PathAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};  // nothing there to protect
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return MakeFailure(FailureKind::kOutputCreate, path, "a folder has the output's name",
                       kNotRegularFileError);
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    return MakeFailure(FailureKind::kOutputCreate, path, "the existing file is read-only",
                       ERROR_ACCESS_DENIED);
  }
  return {};
}

Failure DeleteReplaceable(const char* path) {
  Failure refused = CheckReplaceable(path);
  if (refused) return refused;
  std::wstring wide;
  if (NeedsWidePath(path, wide) ? DeleteFileW(wide.c_str()) : DeleteFileA(path)) return {};
  const DWORD error = GetLastError();
  // The file can vanish between the check and the deletion; it is gone either way, so that counts
  // as success.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
  return MakeFailure(FailureKind::kOutputCreate, path, "cannot remove", static_cast<int>(error));
}

}  // namespace quenby
