#pragma once
// The batch's display in the Windows program: the progress dialog over the main dialog, the
// wait cursor, and the closing message box.

#include <windows.h>

#include "batch/batch_ui.h"
#include "batch/progress_dlg.h"

namespace quenby {

class CProgressBatchUi : public BatchUi {
 public:
  explicit CProgressBatchUi(HWND owner) : m_owner(owner) {}
  ~CProgressBatchUi() override;
  CProgressBatchUi(const CProgressBatchUi&) = delete;
  CProgressBatchUi& operator=(const CProgressBatchUi&) = delete;

  void Begin(int32_t total) override;
  void UpdateProgress(const ProgressEvent& event) override;
  bool IsCancelled() const override { return m_progress.m_cancelled; }
  void End() override;
  void Report(BatchReport kind, const std::string& failureList) override;

 private:
  HWND m_owner;
  CProgressDlg m_progress;
  HCURSOR m_savedCursor = nullptr;
  bool m_cursorSet = false;
};

}  // namespace quenby
