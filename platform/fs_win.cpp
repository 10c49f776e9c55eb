/*
 * Carries out file and folder operations on Windows, choosing between the wide and the 8-bit
 * system functions. NeedsWidePath makes that choice and fills in the converted path. No state is
 * kept between calls: a failure comes back as false, with the GetLastError code where the caller
 * has a place for it.
 */
#include "platform/fs.h"

#include <windows.h>

#include <cstring>
#include "platform/long_path_win.h"

#include "platform/path.h"
#include "platform/path_encoding.h"

namespace quenby {

bool DeletePath(const char* path) {
  std::wstring wide;
  const BOOL deleted = NeedsWidePath(path, wide) ? DeleteFileW(wide.c_str()) : DeleteFileA(path);
  // A file or folder already missing counts as deleted, so cleaning up twice does no harm.
  return deleted || GetLastError() == ERROR_FILE_NOT_FOUND ||
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

bool RenameOver(const char* from, const char* to, int& error) {
  std::wstring wideFrom, wideTo;
  if (NeedsWidePath(from, wideFrom)) {
    // A wide function takes wide paths only: the final name (short enough) is converted too.
    if (!NeedsWidePath(to, wideTo)) {
      // Reached only with ANSI paths, since NeedsWidePath is always true for UTF-8 ones; hence
      // CP_ACP. The length -1 makes n count the terminator: "a.wav" gives 6, and pop_back leaves
      // 5.
      const int n = MultiByteToWideChar(CP_ACP, 0, to, -1, nullptr, 0);
      wideTo.resize(n > 0 ? static_cast<size_t>(n) : 1);
      if (n <= 0 || MultiByteToWideChar(CP_ACP, 0, to, -1, wideTo.data(), n) != n) {
        error = static_cast<int>(GetLastError());
        return false;
      }
      wideTo.pop_back();
    }
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  } else if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  error = static_cast<int>(GetLastError());
  return false;
}

// MoveFileEx replaces a file in one step; the old file is not moved aside first.
bool MovePlainFileToFreeName(const char*, const char*, int& error) {
  // This code is not EEXIST, so StagedFile::MoveOldFileAside stops at its first attempt and Commit
  // goes straight to RenameOver.
  error = ERROR_NOT_SUPPORTED;
  return false;
}

// The command line's paths all go through the wide functions, in the long form when they are long
// (long_path_win.h).
size_t PlainPathLimit() { return PathsAreUtf8() ? static_cast<size_t>(-1) : MAX_PATH; }

bool LongPathFolder(const std::string& folder, std::string& spelt) {
  // The folder itself fits a path buffer (the final name's path does); only what is joined to it
  // goes past. The "\\?\" form is taken as it is: full, with backslashes only.
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(folder.empty() ? "." : folder.c_str(), MAX_PATH, full, nullptr);
  // On success n leaves out the terminator; when the buffer is too small it is the size needed.
  if (n == 0 || n >= MAX_PATH) return false;
  std::string path(full, n);
  if (!EndsWithSeparator(path)) path.push_back('\\');
  // Tested before the share case, because this prefix begins with two backslashes as well.
  // "C:\out" ends up as "\\?\C:\out\".
  if (path.rfind("\\\\?\\", 0) == 0) {
    spelt = path;
  } else if (path.rfind("\\\\", 0) == 0) {
    spelt = "\\\\?\\UNC\\" + path.substr(2);  // a share: \\?\UNC\server\share\...
  } else {
    spelt = "\\\\?\\" + path;
  }
  return true;
}

// A folder that exists already is a failure here (ERROR_ALREADY_EXISTS), and missing parent
// folders are not made.
bool CreateFolder(const char* path, int* systemError) {
  std::wstring wide;
  if ((NeedsWidePath(path, wide) ? CreateDirectoryW(wide.c_str(), nullptr)
                                 : CreateDirectoryA(path, nullptr)) != 0) {
    return true;
  }
  if (systemError) *systemError = static_cast<int>(GetLastError());
  return false;
}

bool IsFolder(const char* path) {
  DWORD a = PathAttributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test a
  // missing path would pass for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const char* path) { return PathAttributes(path) != INVALID_FILE_ATTRIBUTES; }

bool PathExists(const char* path, int& error) {
  if (PathAttributes(path) != INVALID_FILE_ATTRIBUTES) return true;
  error = static_cast<int>(GetLastError());
  return false;
}

// On success the file exists, empty, and the caller has to delete it. When no name could be made
// in the temporary folder, `path` holds that folder, for the error message; after an earlier
// failure it is empty.
bool CreateTempFile(const char* prefix, std::string& path, int* systemError) {
  path.clear();
  const auto fail = [systemError](DWORD error) {
    if (systemError) *systemError = static_cast<int>(error);
    return false;
  };
  if (PathsAreUtf8()) {
    wchar_t wideFolder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, wideFolder);
    if (length == 0) return fail(GetLastError());
    if (length > MAX_PATH) return fail(ERROR_BUFFER_OVERFLOW);
    wchar_t wideName[MAX_PATH];
    // The prefix is widened byte by byte, so it must be ASCII. The 0 makes Windows pick an unused
    // name and create the file.
    if (GetTempFileNameW(wideFolder, std::wstring(prefix, prefix + std::strlen(prefix)).c_str(), 0,
                         wideName) == 0) {
      // Saved first, since the conversion below makes system calls that may change the last error.
      const DWORD error = GetLastError();
      path = FromWidePath(wideFolder);
      return fail(error);
    }
    path = FromWidePath(wideName);
    return true;
  }
  char folder[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, folder);
  if (n == 0) return fail(GetLastError());
  if (n >= MAX_PATH) return fail(ERROR_BUFFER_OVERFLOW);
  char name[MAX_PATH];
  if (GetTempFileNameA(folder, prefix, 0, name) == 0) {
    const DWORD error = GetLastError();
    path = folder;
    return fail(error);
  }
  path = name;
  return true;
}

// Appends bare file names without the folder, skipping subfolders; what `names` held before stays.
// An empty `folder` lists the current one.
bool ListFiles(const char* folder, std::vector<std::string>& names) {
  std::string pattern(folder);
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern.push_back('\\');
  pattern += '*';
  std::wstring widePattern;
  if (NeedsWidePath(pattern.c_str(), widePattern)) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(widePattern.c_str(), &data);
    // No match at all is an empty list, not an error; a folder that does not exist gives another
    // code and false.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        names.push_back(FromWidePath(data.cFileName));
      }
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return true;
  }
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return true;
}

}  // namespace quenby
