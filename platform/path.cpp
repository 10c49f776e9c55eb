#include "platform/path.h"

namespace quenby {

bool IsSeparator(char c, char sep) {
  // Windows accepts both slashes in a path; POSIX only its own.
  return c == sep || (sep == '\\' && c == '/');
}

bool AddTrailingSeparator(std::string& path, char sep) {
  if (path.empty() || IsSeparator(path.back(), sep)) return true;
  if (!FitsPath(path + sep)) return false;
  path.push_back(sep);
  return true;
}

static size_t NameStart(std::string_view path, char sep) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1], sep) || (sep == '\\' && path[i - 1] == ':')) return i;
  }
  return 0;
}

std::string_view FindExtension(std::string_view path, char sep) {
  size_t start = NameStart(path, sep);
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
  if (stem + extension.size() >= kMaxPath) return false;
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
  if (!joined.empty() && !IsSeparator(joined.back(), sep) && !b.empty()) joined.push_back(sep);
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
