#pragma once
// The common open-file dialog with a hook that handles nothing of its own.

#include <windows.h>
#include <commdlg.h>

#include <string>

namespace quenby::winui {

class CFileDialog {
 public:
  static constexpr size_t kFileBufferSize = 260;
  static constexpr size_t kTitleBufferSize = 256;

  // `filter`: pairs of display text and pattern, each ended by '\0' (the whole by one more);
  // it must outlive the dialog. Open mode only.
  CFileDialog(const char* defaultExt, DWORD flags, const std::string& filter, HWND owner);
  CFileDialog(const CFileDialog&) = delete;
  CFileDialog& operator=(const CFileDialog&) = delete;

  // IDOK when the user confirmed, IDCANCEL otherwise (CommDlgExtendedError tells why).
  INT_PTR DoModal();

  // The structure size the running system understands: the extended one from Windows 2000 and
  // Windows Me on, the short one before.
  static DWORD StructSizeForVersion(DWORD major, DWORD minor);

  OPENFILENAMEA m_ofn{};
  char m_fileName[kFileBufferSize] = {};
  char m_fileTitle[kTitleBufferSize] = {};

 private:
  static UINT_PTR CALLBACK HookProc(HWND, UINT, WPARAM, LPARAM);
};

}  // namespace quenby::winui
