#pragma once
// Paths are 8-bit text in the system's code page; a JSON report is UTF-8.

#include <string>

namespace quenby::cli {

// The text in UTF-8: unchanged where paths are UTF-8 already (POSIX systems), converted from the
// ANSI code page on Windows. Bytes that are not valid in the code page are left for the JSON
// writer to replace.
std::string PathTextToUtf8(const std::string& text);

}  // namespace quenby::cli
