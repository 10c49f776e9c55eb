#pragma once
// Conversions between the program's texts: fixed texts are UTF-8 in the source, paths and file
// names are 8-bit text in the system's code page (CP_ACP), windows show UTF-16.

#include <string>
#include <string_view>

namespace quenby::winui {

std::wstring WideFromUtf8(std::string_view text);
std::wstring WideFromAnsi(std::string_view text);
// Characters the code page lacks become '?'.
std::string AnsiFromUtf8(std::string_view text);
// False when some character has no exact form in the code page: such a path would name a
// different file (or none) once handed to the 8-bit file functions.
bool AnsiFromWide(std::wstring_view text, std::string& ansi);

// MessageBoxW with a UTF-8 text and caption.
int MessageBoxUtf8(void* owner, std::string_view text, std::string_view caption, unsigned type);

}  // namespace quenby::winui
