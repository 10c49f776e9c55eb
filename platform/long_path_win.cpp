#include "platform/long_path_win.h"

#include <windows.h>

#include <cstring>

#include "platform/path_encoding.h"

namespace quenby {

namespace {

bool Convert(UINT codePage, const char* path, std::wstring& wide) {
  const int n = MultiByteToWideChar(codePage, 0, path, -1, nullptr, 0);
  if (n <= 0) return false;  // the 8-bit function then fails with the usual code
  std::wstring converted(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(codePage, 0, path, -1, converted.data(), n) != n) return false;
  converted.pop_back();  // the terminator, which the string keeps by itself
  wide = std::move(converted);
  return true;
}

// "\\?\C:\...", or "\\?\UNC\server\share\..." for a share: the form in which every wide
// function takes up to 32767 characters. It must be a full path with backslashes only.
std::wstring LongForm(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return path;
  full.resize(written);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

bool NeedsWidePath(const char* path, std::wstring& wide) {
  if (PathsAreUtf8()) {
    std::wstring converted;
    if (!Convert(CP_UTF8, path, converted)) {
      converted.assign(path, path + std::strlen(path));  // fails in the wide function instead
    }
    wide = converted.size() >= MAX_PATH ? LongForm(converted) : converted;
    return true;
  }
  if (std::strlen(path) < MAX_PATH) return false;
  return Convert(CP_ACP, path, wide);
}

std::string FromWidePath(const std::wstring& wide) {
  if (wide.empty()) return {};
  const UINT codePage = PathsAreUtf8() ? CP_UTF8 : CP_ACP;
  const int length = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), length, text.data(), n, nullptr, nullptr);
  return text;
}

unsigned long PathAttributes(const char* path) {
  std::wstring wide;
  return NeedsWidePath(path, wide) ? GetFileAttributesW(wide.c_str()) : GetFileAttributesA(path);
}

}  // namespace quenby
