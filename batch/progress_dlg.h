#pragma once
// The modeless progress dialog of a batch (template IDD_PROGRESS): the input being worked on,
// how many outputs have been begun out of the current total, a bar, and a Cancel button that
// only records the request. It has no message loop of its own: it is serviced only inside
// UpdateProgress, which dispatches the messages waiting for it and for nothing else.

#include <windows.h>

#include <cstdint>

#include "res/resource.h"
#include "winui/dialog_impl.h"

namespace quenby {

class CProgressDlg : public winui::CDialogImpl<CProgressDlg> {
 public:
  enum { IDD = IDD_PROGRESS };

  // Formats the text, moves the bar, then dispatches what waits for the dialog and its
  // controls. Does nothing when the window was never created: a dispatch without the window
  // filter would take the messages of every window of the thread.
  void UpdateProgress(const char* name, int32_t total);
  // The same with the number of outputs begun before this one given by the caller (the batch
  // driver counts them) instead of this dialog's own count of its updates; the two agree.
  void ShowProgress(const char* name, int32_t begun, int32_t total);

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;

  bool m_cancelled = false;
  HWND m_progressBar = nullptr;
  HWND m_statusText = nullptr;

 private:
  LRESULT OnInitDialog();
  LRESULT OnCancel();

  int32_t m_updateCount = 0;
};

}  // namespace quenby
