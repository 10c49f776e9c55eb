#include <windows.h>

#include "pack/staged_output.h"

#include <cstdint>

namespace quenby {

bool RenameReplacing(const char* from, const char* to, int& systemError) {
  // MOVEFILE_WRITE_THROUGH: the call returns once the rename is on the disk.
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  systemError = static_cast<int>(GetLastError());
  return false;
}

bool OverwriteStart(const char* path, const void* data, size_t size, int& systemError) {
  HANDLE h =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    systemError = static_cast<int>(GetLastError());
    return false;
  }
  // A freshly opened handle is at the start; an index is far below what one WriteFile takes.
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const DWORD piece = static_cast<DWORD>(size - done > 0x40000000u ? 0x40000000u : size - done);
    DWORD written = 0;
    ok = WriteFile(h, bytes + done, piece, &written, nullptr) != 0 && written == piece;
    done += written;
  }
  if (ok) ok = FlushFileBuffers(h) != 0;
  if (!ok) systemError = static_cast<int>(GetLastError());
  if (!CloseHandle(h) && ok) {
    systemError = static_cast<int>(GetLastError());
    ok = false;
  }
  return ok;
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace quenby
