/*
 * Makes a path absolute in a MAX_PATH buffer; `full` stays untouched when the result does not fit.
 */
#include <windows.h>

#include "platform/full_path.h"

namespace quenby {

bool FullPath(const std::string& path, std::string& full) {
  char buffer[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  if (n == 0 || n >= MAX_PATH) return false;
  full.assign(buffer, n);
  return true;
}

}  // namespace quenby
