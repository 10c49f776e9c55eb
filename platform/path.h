#pragma once
// Path text helpers. Paths are 8-bit text in the program's path encoding (path_encoding.h). In
// the Windows dialog program they fit in a buffer of 260 characters including the terminator:
// every helper that would make a longer path fails instead and leaves its argument unchanged.
// The command line has no such limit of its own (PathLengthLimit).

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/path_encoding.h"

namespace quenby {

inline constexpr size_t kMaxPath = 260;  // the dialog program's path buffer, terminator included
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

bool IsSeparator(char c, char sep = kPathSeparator);
// Bytes of the character that begins at path[i]: 2 for a double-byte character of the system's
// code page (Shift-JIS and the like, on Windows), otherwise 1. Code that looks for separators
// must step by it: the second byte of a double-byte character can be 0x5C, a backslash's byte.
size_t PathCharLength(std::string_view path, size_t i);
// The path ends with a separator character (not with a double-byte character's second byte).
bool EndsWithSeparator(std::string_view path, char sep = kPathSeparator);
// Where the file name begins: behind the last separator, or behind a drive's colon on Windows.
size_t FileNameStart(std::string_view path, char sep = kPathSeparator);
// Adds `sep` unless the path is empty or ends with a separator already.
bool AddTrailingSeparator(std::string& path, char sep = kPathSeparator);
// The extension from the name's last dot on (".nwa"), or "" when the file name has none. Dots in
// folder names do not count; a name ending in a blank has no extension (as on Windows).
std::string_view FindExtension(std::string_view path, char sep = kPathSeparator);
// Replaces the extension (or adds one when there is none).
bool RenameExtension(std::string& path, std::string_view extension, char sep = kPathSeparator);
void RemoveExtension(std::string& path, char sep = kPathSeparator);
// `a` and `b` joined with exactly one separator between them.
bool CombinePath(std::string& out, std::string_view a, std::string_view b,
                 char sep = kPathSeparator);
// Compares two extensions (or names) without regard to ASCII case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Within the program's limit: at most 259 characters in the dialog program, anything in the
// command line.
inline bool FitsPath(std::string_view path) { return path.size() <= PathLengthLimit(); }

}  // namespace quenby
