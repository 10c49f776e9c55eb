#pragma once
// The shell's folder browser: the whole namespace from the desktop down, file-system folders
// only, nothing preselected.

#include <windows.h>

#include <string>
#include <string_view>

namespace quenby::winui {

// `titleUtf8` is shown above the tree. True when the user confirmed a folder that has a
// file-system path expressible in the system's code page; `path` is then that path.
bool BrowseForFolder(HWND owner, std::string_view titleUtf8, std::string& path);

}  // namespace quenby::winui
