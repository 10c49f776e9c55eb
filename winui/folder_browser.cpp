#include "winui/folder_browser.h"

#include <shlobj.h>

#include "winui/text.h"

namespace quenby::winui {

// The wide browser, so that the title reads right whatever the system's code page is; the
// path comes back in the code page like every other path of the program.
bool BrowseForFolder(HWND owner, std::string_view titleUtf8, std::string& path) {
  const std::wstring title = WideFromUtf8(titleUtf8);
  wchar_t displayName[MAX_PATH] = {};
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;
  info.pszDisplayName = displayName;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;

  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (!item) return false;
  wchar_t chosen[MAX_PATH] = {};
  bool ok = SHGetPathFromIDListW(item, chosen) != FALSE;
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
    allocator->Free(item);
    allocator->Release();
  }
  if (!ok || !chosen[0]) return false;
  std::string ansi;
  if (!AnsiFromWide(chosen, ansi) || ansi.size() >= MAX_PATH) return false;
  path = ansi;
  return true;
}

}  // namespace quenby::winui
