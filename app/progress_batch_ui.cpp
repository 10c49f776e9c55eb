#include "app/progress_batch_ui.h"

#include "winui/text.h"

namespace quenby {

CProgressBatchUi::~CProgressBatchUi() {
  if (m_progress.m_hWnd) m_progress.DestroyWindow();
  if (m_cursorSet) SetCursor(m_savedCursor);
}

void CProgressBatchUi::Begin(int32_t) {
  // A dialog that cannot be created leaves the batch running without a progress display; its
  // UpdateProgress then dispatches nothing.
  if (m_progress.Create(m_owner, 0)) m_progress.ShowWindow(SW_SHOWNORMAL);
  m_savedCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  m_cursorSet = true;
}

void CProgressBatchUi::UpdateProgress(const ProgressEvent& event) {
  // The dialog's text shows the outputs begun before this one.
  m_progress.ShowProgress(event.name.c_str(), event.done - 1, event.total);
}

void CProgressBatchUi::End() {
  if (m_progress.m_hWnd) m_progress.DestroyWindow();
}

void CProgressBatchUi::Report(BatchReport kind, const std::string& failureList) {
  switch (kind) {
    case BatchReport::kFailures:
      // The names are paths' text in the system's code page; the caption is ours, in UTF-8.
      MessageBoxW(m_owner, winui::WideFromAnsi(failureList).c_str(),
                  winui::WideFromUtf8(kFailureCaption).c_str(), MB_ICONINFORMATION);
      break;
    case BatchReport::kDone:
      MessageBoxW(m_owner, winui::WideFromUtf8(kDoneText).c_str(), L"", MB_OK);
      break;
    case BatchReport::kNone: break;
  }
  if (m_cursorSet) {
    SetCursor(m_savedCursor);
    m_cursorSet = false;
  }
}

}  // namespace quenby
