#include "app/main_dlg.h"

#include <string>
#include <vector>

#include "app/progress_batch_ui.h"
#include "batch/batch_convert.h"
#include "res/resource.h"
#include "winui/app_module.h"

namespace quenby {

namespace {

constexpr size_t kPathBuffer = 260;  // including the terminator

HICON LoadIconOfSize(int widthMetric, int heightMetric) {
  return static_cast<HICON>(
      LoadImageA(winui::g_module.GetResourceInstance(), MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                 GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric), LR_DEFAULTCOLOR));
}

}  // namespace

BOOL CMainDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result, DWORD) {
  if (msg == WM_INITDIALOG) {
    result = OnInitDialog();
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  // Matched on the command id alone, whatever the notification.
  switch (LOWORD(wParam)) {
    case IDC_BROWSE_OUTPUT: result = OnBrowseOutput(); return TRUE;
    case IDC_SELECT_FOLDER: result = OnSelectFolder(); return TRUE;
    case IDC_SELECT_FILES: result = OnSelectFiles(); return TRUE;
    case IDOK: result = OnConvert(); return TRUE;
    case IDCANCEL: result = CloseMainDialog(); return TRUE;
    default: return FALSE;
  }
}

LRESULT CMainDlg::OnInitDialog() {
  CenterWindow();
  // Icons stay loaded until the process ends; a missing one is simply not shown.
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(LoadIconOfSize(SM_CXICON, SM_CYICON)));
  SendMessage(WM_SETICON, ICON_SMALL,
              reinterpret_cast<LPARAM>(LoadIconOfSize(SM_CXSMICON, SM_CYSMICON)));
  if (winui::CMessageLoop* loop = winui::g_module.GetMessageLoop()) {
    loop->AddMessageFilter(this);
    loop->AddIdleHandler(this);
  }
  UIAddChildWindowContainer(m_hWnd);
  return TRUE;  // the focus goes to the first tab stop, "変換"
}

BOOL CMainDlg::PreTranslateMessage(MSG* msg) {
  // Tab, Enter and Esc as in a modal dialog.
  return m_hWnd && IsDialogMessageA(m_hWnd, msg);
}

BOOL CMainDlg::OnIdle() { return FALSE; }

LRESULT CMainDlg::CloseMainDialog() {
  DestroyWindow();
  PostQuitMessage(2);
  return 0;
}

LRESULT CMainDlg::OnConvert() {
  BatchRequest request;
  HWND list = GetDlgItem(IDC_INPUT_LIST);
  const LRESULT count = ::SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = ::SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length < 0) continue;
    // Sized by the entry itself: LB_GETTEXT writes the whole entry, whatever the buffer.
    std::string name(static_cast<size_t>(length) + 1, '\0');
    const LRESULT copied = ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i),
                                          reinterpret_cast<LPARAM>(name.data()));
    if (copied < 0) continue;
    name.resize(static_cast<size_t>(copied) <= static_cast<size_t>(length)
                    ? static_cast<size_t>(copied)
                    : 0);
    request.names.push_back(std::move(name));
  }
  request.inputFolder = m_inputFolder.substr(0, kPathBuffer - 1);
  char output[kPathBuffer] = {};
  GetDlgItemTextA(m_hWnd, IDC_OUTPUT_FOLDER, output, static_cast<int>(sizeof(output)));
  request.outputFolder = output;

  CProgressBatchUi ui(m_hWnd);
  BatchConvert(request, ui);
  return 0;
}

}  // namespace quenby
