#include "platform/path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quenby {

// Under a double-byte code page (Shift-JIS, 932) the second byte of a character can be 0x5C, the
// byte of a backslash ("表" is 0x95 0x5C), so a path is walked character by character from its
// start, never read backwards byte by byte. POSIX paths are UTF-8, where no byte of a multi-byte
// character is below 0x80.
size_t PathCharLength(std::string_view path, size_t i) {
#ifdef _WIN32
  // UTF-8 (the command line's paths) has no such characters: no byte of a multi-byte character
  // is below 0x80.
  if (!PathsAreUtf8() && i + 1 < path.size() && IsDBCSLeadByte(static_cast<BYTE>(path[i]))) {
    return 2;
  }
#endif
  (void)path;
  (void)i;
  return 1;
}

bool EndsWithSeparator(std::string_view path, char sep) {
  size_t last = 0, length = 0;
  for (size_t i = 0; i < path.size(); i += length) {
    last = i;
    length = PathCharLength(path, i);
  }
  return length == 1 && IsSeparator(path[last], sep);
}

bool IsSeparator(char c, char sep) {
  // Windows accepts both slashes in a path; POSIX only its own.
  return c == sep || (sep == '\\' && c == '/');
}

bool AddTrailingSeparator(std::string& path, char sep) {
  if (path.empty() || EndsWithSeparator(path, sep)) return true;
  if (!FitsPath(path + sep)) return false;
  path.push_back(sep);
  return true;
}

size_t FileNameStart(std::string_view path, char sep) {
  size_t start = 0;
  for (size_t i = 0, length = 1; i < path.size(); i += length) {
    length = PathCharLength(path, i);
    if (length == 1 && (IsSeparator(path[i], sep) || (sep == '\\' && path[i] == ':')))
      start = i + 1;
  }
  return start;
}

std::string_view FindExtension(std::string_view path, char sep) {
  size_t start = FileNameStart(path, sep);
  size_t dot = std::string_view::npos;
  for (size_t i = start; i < path.size(); ++i) {
    if (path[i] == '.') {
      dot = i;
    } else if (path[i] == ' ') {
      dot = std::string_view::npos;  // "a.nwa " has no extension, as the Windows shell sees it
    }
  }
  if (dot == std::string_view::npos) return path.substr(path.size());
  return path.substr(dot);
}

bool RenameExtension(std::string& path, std::string_view extension, char sep) {
  size_t stem = path.size() - FindExtension(path, sep).size();
  if (stem + extension.size() > PathLengthLimit()) return false;
  path.resize(stem);
  path.append(extension);
  return true;
}

void RemoveExtension(std::string& path, char sep) {
  path.resize(path.size() - FindExtension(path, sep).size());
}

bool CombinePath(std::string& out, std::string_view a, std::string_view b, char sep) {
  std::string joined(a);
  while (!b.empty() && IsSeparator(b.front(), sep)) b.remove_prefix(1);
  if (!joined.empty() && !EndsWithSeparator(joined, sep) && !b.empty()) joined.push_back(sep);
  joined.append(b);
  if (!FitsPath(joined)) return false;
  out = std::move(joined);
  return true;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace quenby
