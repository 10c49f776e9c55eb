#include <windows.h>

#include "cli/folder_entries.h"
#include "platform/long_path_win.h"

namespace quenby::cli {

namespace {

// One entry of the listing, whichever function found it: files as files, folders unless they
// are reparse points (a junction or a symbolic link to a folder is not followed).
void Take(const std::string& name, DWORD attributes, FolderEntries& entries) {
  if (name == "." || name == "..") return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    entries.files.push_back(name);
  } else if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    entries.folders.push_back(name);
  }
}

// Whether the listing that just stopped got to its end; otherwise the reason is kept.
bool Ended(FolderEntries& entries) {
  const DWORD error = GetLastError();
  if (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND) return true;
  entries.error = static_cast<int>(error);
  return false;
}

}  // namespace

bool ListFolder(const std::string& folder, FolderEntries& entries) {
  std::string pattern = folder;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern.push_back('\\');
  pattern += '*';
  // The command line's paths are UTF-8 (and may be long): the wide-character functions then.
  std::wstring wide;
  if (NeedsWidePath(pattern.c_str(), wide)) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(wide.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return Ended(entries);
    do {
      Take(FromWidePath(data.cFileName), data.dwFileAttributes, entries);
    } while (FindNextFileW(h, &data));
    const bool ended = Ended(entries);
    FindClose(h);
    return ended;
  }
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return Ended(entries);
  do {
    Take(data.cFileName, data.dwFileAttributes, entries);
  } while (FindNextFileA(h, &data));
  const bool ended = Ended(entries);
  FindClose(h);
  return ended;
}

}  // namespace quenby::cli
