#include "platform/file_identity.h"

#include <windows.h>

#include <string>

#include "platform/long_path_win.h"

namespace quenby {

bool GetFileIdentity(const char* path, FileIdentity& identity) {
  // No access asked for and every sharing allowed: this opens files that others hold open
  // exclusively, and folders (with backup semantics), only to ask which file it is.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  std::wstring wide;
  HANDLE h = NeedsWidePath(path, wide) ? CreateFileW(wide.c_str(), 0, share, nullptr, OPEN_EXISTING,
                                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                       : CreateFileA(path, 0, share, nullptr, OPEN_EXISTING,
                                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL known = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!known) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace quenby
