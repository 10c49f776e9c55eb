#pragma once
// The 8-bit file functions take at most MAX_PATH characters, even in the "\\?\" spelling that
// lifts the limit (fs.h, LongPathFolder), and only text in the ANSI code page; the
// wide-character functions take longer paths and every character. The dialog program's paths
// go through the 8-bit functions but for the few that may be longer (a staged output's
// temporary name beside a final path near the limit); the command line's UTF-8 paths
// (path_encoding.h) always go through the wide ones.

#include <string>

namespace quenby {

// True when `path` must go to the wide-character functions; `wide` then holds it converted
// from the program's path encoding: for the command line always, in the "\\?\" form of its full
// path when it is MAX_PATH characters or longer; for the dialog program only when it is too long
// for the 8-bit functions. False (and `wide` untouched) for every other path.
bool NeedsWidePath(const char* path, std::wstring& wide);
// A name or path from a wide-character function in the program's path encoding.
std::string FromWidePath(const std::wstring& wide);
// GetFileAttributes of `path` through the function NeedsWidePath picks (a DWORD).
unsigned long PathAttributes(const char* path);

}  // namespace quenby
