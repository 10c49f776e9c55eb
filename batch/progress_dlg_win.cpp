#include "batch/progress_dlg.h"

#include <commctrl.h>

#include <climits>
#include <cstdio>
#include <string>

#include "res/resource.h"

namespace quenby {

BOOL CProgressDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result,
                                        DWORD) {
  switch (msg) {
    case WM_INITDIALOG: result = OnInitDialog(); return TRUE;
    case WM_COMMAND:
      // Command 2 from any source: the button, and the close box through the default
      // processing of a close request.
      if (LOWORD(wParam) == IDCANCEL) {
        result = OnCancel();
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

LRESULT CProgressDlg::OnInitDialog() {
  m_statusText = GetDlgItem(IDC_PROGRESS_TEXT);
  m_progressBar = GetDlgItem(IDC_PROGRESS_BAR);
  ::SendMessageA(m_progressBar, PBM_SETSTEP, 1, 0);
  CenterWindow(GetParent());
  return TRUE;  // the focus goes to the first control, Cancel
}

LRESULT CProgressDlg::OnCancel() {
  m_cancelled = true;
  return 0;
}

void CProgressDlg::UpdateProgress(const char* name, int32_t total) {
  if (!m_hWnd) return;
  const int32_t begun = m_updateCount;
  if (m_updateCount < INT32_MAX) ++m_updateCount;
  ShowProgress(name, begun, total);
}

void CProgressDlg::ShowProgress(const char* name, int32_t begun, int32_t total) {
  if (!m_hWnd) return;
  if (!name) name = "";
  const int length = std::snprintf(nullptr, 0, "%s\n\n%d/%d", name, static_cast<int>(begun),
                                   static_cast<int>(total));
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), "%s\n\n%d/%d", name, static_cast<int>(begun),
                  static_cast<int>(total));
    text.resize(static_cast<size_t>(length));
  }

  // The bar's bounds are 16 bits wide: a larger total shows only its low 16 bits there.
  ::SendMessageA(m_progressBar, PBM_STEPIT, 0, 0);
  ::SendMessageA(m_progressBar, PBM_SETRANGE, 0,
                 MAKELPARAM(0, static_cast<WORD>(static_cast<uint32_t>(total) & 0xFFFF)));
  ::SetWindowTextA(m_statusText, text.c_str());

  // Only what waits for this dialog and its controls; never waits. Keys are not translated nor
  // given to the dialog manager, so Esc does not cancel.
  MSG message;
  while (m_hWnd && PeekMessageA(&message, m_hWnd, 0, 0, PM_NOREMOVE)) {
    if (GetMessageA(&message, m_hWnd, 0, 0) <= 0) break;
    DispatchMessageA(&message);
  }
}

}  // namespace quenby
