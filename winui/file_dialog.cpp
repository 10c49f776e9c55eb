/*
 * Fills an OPENFILENAMEA sized for the running system and shows the modal open dialog with it. The
 * structure points into the object's own buffers, so the chosen path is in m_fileName once DoModal
 * returns IDOK.
 */
#include "winui/file_dialog.h"

namespace quenby::winui {

namespace {

// Size of OPENFILENAMEA without the three fields Windows 2000 added.
constexpr DWORD kShortStructSize = 76;

DWORD RunningStructSize() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  // With the version unknown, the short size is used.
  if (!GetVersionExA(&version)) return kShortStructSize;
  return CFileDialog::StructSizeForVersion(version.dwMajorVersion, version.dwMinorVersion);
}

}  // namespace

DWORD CFileDialog::StructSizeForVersion(DWORD major, DWORD minor) {
  static_assert(sizeof(OPENFILENAMEA) >= kShortStructSize);
  // Versions 4.90 and 5.0 get the full size, 4.10 gets 76.
  if (major >= 5 || (major == 4 && minor == 90)) return sizeof(OPENFILENAMEA);
  return kShortStructSize;
}

CFileDialog::CFileDialog(const char* defaultExt, DWORD flags, const std::string& filter,
                         HWND owner) {
  m_ofn.lStructSize = RunningStructSize();
  m_ofn.hwndOwner = owner;
  m_ofn.hInstance = nullptr;
  m_ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  m_ofn.nFilterIndex = 1;
  m_ofn.lpstrFile = m_fileName;
  m_ofn.nMaxFile = kFileBufferSize;
  m_ofn.lpstrFileTitle = m_fileTitle;
  m_ofn.nMaxFileTitle = kTitleBufferSize;
  m_ofn.Flags = flags | OFN_ENABLEHOOK;
  m_ofn.lpstrDefExt = defaultExt;
  m_ofn.lpfnHook = HookProc;
}

INT_PTR CFileDialog::DoModal() { return GetOpenFileNameA(&m_ofn) ? IDOK : IDCANCEL; }

// Zero leaves each message to the dialog's default processing.
UINT_PTR CALLBACK CFileDialog::HookProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace quenby::winui
