#include "platform/long_path_win.h"

#include <windows.h>

#include <cstring>

namespace quenby {

bool NeedsWidePath(const char* path, std::wstring& wide) {
  if (std::strlen(path) < MAX_PATH) return false;
  const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (n <= 0) return false;  // the 8-bit function then fails with the usual code
  std::wstring converted(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, converted.data(), n) != n) return false;
  converted.pop_back();  // the terminator, which the string keeps by itself
  wide = std::move(converted);
  return true;
}

}  // namespace quenby
