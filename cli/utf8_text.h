#pragma once
// Paths are 8-bit text in the program's path encoding (platform/path_encoding.h); a JSON report
// is UTF-8.

#include <string>

namespace quenby::cli {

// The text in UTF-8: unchanged where paths are UTF-8 already (POSIX systems, quenby.exe), converted
// from the ANSI code page otherwise. Bytes that are not valid in the code page are left for the
// JSON writer to replace.
std::string PathTextToUtf8(const std::string& text);

}  // namespace quenby::cli
