#pragma once
// How the program spells paths: a property of the program, chosen when it is linked, not a
// setting. The Windows dialog program keeps the design of its dialogs: 8-bit paths in the ANSI
// code page that fit a buffer of 260 characters (quenby_paths_ansi, the default). The command
// line takes any path the system takes: on POSIX systems there is no limit of ours, and on
// Windows quenby.exe spells its paths in UTF-8, which every file function gets converted to
// UTF-16, in the "\\?\" form when it is long (quenby_paths_utf8). A target links the latter by
// setting its property QUENBY_UTF8_PATHS (platform/CMakeLists.txt); the rest of the code is the
// same in both programs.

#include <cstddef>
#include <string>

namespace quenby {

// The longest path, in bytes without the terminator, that the path helpers make (path.h):
// kMaxPath - 1 for the dialog program, no limit (SIZE_MAX) for the command line.
size_t PathLengthLimit();
// Whether paths are UTF-8 text (the command line on Windows, and every program on POSIX
// systems) rather than text in the ANSI code page.
bool PathsAreUtf8();

// The path as UTF-8 text, for a JSON report: unchanged where paths are UTF-8 already; converted
// from the ANSI code page otherwise. Bytes that are not valid in the code page are left for the
// JSON writer to replace.
std::string PathToUtf8(const std::string& path);

}  // namespace quenby
