/*
 * Path rules for a program whose paths are 8-bit text: the limit leaves one of the 260 bytes for
 * the terminator, so 259 remain. On Windows, text becomes UTF-8 by way of UTF-16, each step
 * measured first and then converted. When a step fails, the caller gets its input back unchanged.
 */
#include "platform/path.h"
#include "platform/path_encoding.h"

#ifdef _WIN32
#include <windows.h>

#include <climits>
#endif

namespace quenby {

size_t PathLengthLimit() { return kMaxPath - 1; }

#ifdef _WIN32
bool PathsAreUtf8() { return false; }

std::string PathToUtf8(const std::string& text) {
  // The API counts in int; the quarter leaves room for growth, as one UTF-16 unit takes up to
  // three UTF-8 bytes.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX) / 4) return text;
  const int length = static_cast<int>(text.size());
  // Without MB_ERR_INVALID_CHARS a byte the code page lacks becomes a default character.
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (wide <= 0) return text;
  std::wstring utf16(static_cast<size_t>(wide), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text.data(), length, utf16.data(), wide) != wide) return text;
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return text;
  std::string utf8(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, utf8.data(), bytes, nullptr, nullptr) !=
      bytes) {
    return text;
  }
  return utf8;
}
#else
bool PathsAreUtf8() { return true; }
std::string PathToUtf8(const std::string& text) { return text; }
#endif

}  // namespace quenby
